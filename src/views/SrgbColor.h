#pragma once

#include <QColor>

namespace quillory {

// An sRGB colour as red, green and blue components from 0 to 1 and an opacity, fixed at build
// time so that the shared palette can be compared and used without a QColor in constexpr code.
struct SrgbColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    constexpr SrgbColor withOpacity(double factor) const {
        return {red, green, blue, opacity * factor};
    }
    QColor toQColor() const {
        return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                                static_cast<float>(blue), static_cast<float>(opacity));
    }
    // Lets a palette constant be a QColor property of its own (SettingsColors).
    operator QColor() const { return toQColor(); }
    constexpr bool operator==(const SrgbColor&) const = default;
};

} // namespace quillory
