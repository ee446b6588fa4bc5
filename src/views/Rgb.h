#pragma once

#include "views/SrgbColor.h"

#include <QColor>

namespace quillory {

// A colour written as the design gives it, sRGB components and opacity from 0 to 1, for the
// views' colour tables.
inline QColor rgb(double red, double green, double blue, double opacity = 1.0) {
    return SrgbColor{red, green, blue, opacity}.toQColor();
}

} // namespace quillory
