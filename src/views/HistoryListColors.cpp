/*
 * Derives the history list's colours from the settings palettes: a neutral tile fill, a card fill
 * chosen by selection first and then hover, and a faint primary outline.
 */
#include "views/HistoryListColors.h"

#include "views/Rgb.h"
#include "views/SettingsColors.h"
#include "views/SettingsControlColors.h"

namespace quillory {

QColor HistoryListColors::neutralFill(bool dark) {
    return SettingsControlColors::tileFill(dark, 1);
}

QColor HistoryListColors::cardFill(bool selected, bool hovered, bool dark) {
    if (selected)
        return SettingsControlColors::accentFill(dark);
    if (hovered) {
        QColor fill = neutralFill(dark);
        // A hovered card takes the neutral fill at half its alpha.
        fill.setAlphaF(fill.alphaF() * 0.5f);
        return fill;
    }
    return dark ? rgb(0.12, 0.12, 0.13) : rgb(0.98, 0.98, 0.99);
}

QColor HistoryListColors::selectedBorder() {
    return SettingsColors::primary.withOpacity(0.3).toQColor();
}

} // namespace quillory
