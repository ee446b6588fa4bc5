#include "views/HistoryListColors.h"

#include "views/SettingsColors.h"

namespace quillory {

namespace {
QColor rgb(double r, double g, double b, double a = 1.0) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            static_cast<float>(a));
}
} // namespace

QColor HistoryListColors::neutralFill(bool dark) {
    return dark ? rgb(1, 1, 1, 0.05) : rgb(0.953, 0.957, 0.965);
}

QColor HistoryListColors::cardFill(bool selected, bool hovered, bool dark) {
    if (selected)
        return dark ? SettingsColors::primary.withOpacity(0.2).toQColor() : rgb(0.922, 0.961, 1.0);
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
