#include "views/SettingsControlColors.h"

namespace quillory {

namespace {
QColor rgb(double r, double g, double b, double a = 1.0) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            static_cast<float>(a));
}
} // namespace

QColor SettingsControlColors::pageBackground(bool dark) {
    return dark ? rgb(0.15, 0.15, 0.16) : rgb(1, 1, 1);
}

} // namespace quillory
