#include "views/HistoryListColors.h"

#include "views/SettingsColors.h"
#include "views/SettingsControlColors.h"

namespace quillory {

namespace {
QColor rgb(double r, double g, double b, double a = 1.0) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            static_cast<float>(a));
}
} // namespace

QColor HistoryListColors::neutralFill(bool dark) {
    return SettingsControlColors::tileFill(dark, 1);
}

QColor HistoryListColors::cardFill(bool selected, bool hovered, bool dark) {
    if (selected)
        return SettingsControlColors::accentFill(dark);
    if (hovered) {
        QColor fill = neutralFill(dark);
        fill.setAlphaF(fill.alphaF() * 0.5f);
        return fill;
    }
    return dark ? rgb(0.12, 0.12, 0.13) : rgb(0.98, 0.98, 0.99);
}

QColor HistoryListColors::selectedBorder() {
    return SettingsColors::primary.withOpacity(0.3).toQColor();
}

} // namespace quillory
