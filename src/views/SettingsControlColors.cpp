/*
 * Computes the appearance-dependent control colours from fixed sRGB components through rgb(); each
 * method picks a dark or light value from its flags, and the alpha helpers copy a given colour
 * with a new opacity.
 */
#include "views/SettingsControlColors.h"

#include "views/Rgb.h"
#include "views/SettingsColors.h"

namespace quillory {

QColor SettingsControlColors::pageBackground(bool dark) {
    return dark ? rgb(0.15, 0.15, 0.16) : rgb(1, 1, 1);
}

QColor SettingsControlColors::fieldFill(bool hovered, bool dark) {
    // Hovering brightens the field in dark (0.18 to 0.22) but darkens it slightly in light (1 to
    // 0.975).
    if (hovered)
        return dark ? rgb(0.22, 0.22, 0.23) : rgb(0.975, 0.975, 0.98);
    return dark ? rgb(0.18, 0.18, 0.19) : rgb(1, 1, 1);
}

QColor SettingsControlColors::tileFill(bool dark, double opacity) {
    // The dark white is scaled by opacity while the light grey takes it as is: opacity 0.5 gives
    // alpha 0.025 in dark and 0.5 in light.
    return dark ? rgb(1, 1, 1, 0.05 * opacity) : rgb(0.953, 0.957, 0.965, opacity);
}

QColor SettingsControlColors::fieldStroke(bool dark) {
    return dark ? rgb(1, 1, 1, 0.15) : rgb(0.78, 0.79, 0.81);
}

QColor SettingsControlColors::listRowFill(bool selected, bool dark) {
    return selected ? accentFill(dark) : rgb(0, 0, 0, 0);
}

QColor SettingsControlColors::accentFill(bool dark) {
    // In dark the accent is the primary blue at 20 % opacity; in light it is an opaque pale blue.
    return dark ? SettingsColors::primary.withOpacity(0.2).toQColor() : rgb(0.922, 0.961, 1.0);
}

QColor SettingsControlColors::popoverBackground(bool dark) {
    return dark ? rgb(0.2, 0.2, 0.21) : rgb(0.985, 0.985, 0.99);
}

QColor SettingsControlColors::textFieldFill(bool dark) {
    return dark ? rgb(0.118, 0.118, 0.118) : rgb(0.97, 0.97, 0.97);
}

QColor SettingsControlColors::chipFill(bool dark) {
    return dark ? rgb(1, 1, 1, 0.08) : rgb(0.95, 0.95, 0.95);
}

QColor SettingsControlColors::switchTrackOff(bool dark) {
    return dark ? rgb(1, 1, 1, 0.16) : rgb(0, 0, 0, 0.1);
}

QColor SettingsControlColors::switchKnobStroke() {
    return rgb(0, 0, 0, 0.12);
}

QColor SettingsControlColors::popoverShadow(bool dark) {
    return rgb(0, 0, 0, dark ? 0.35 : 0.12);
}

QColor SettingsControlColors::popoverStroke(bool dark) {
    return dark ? rgb(1, 1, 1, 0.12) : rgb(0, 0, 0, 0.12);
}

QColor SettingsControlColors::modalDim() {
    return rgb(0, 0, 0, 0.25);
}

QColor SettingsControlColors::resizeGripLine() {
    return rgb(0.557, 0.557, 0.576, 0.7);
}

QColor SettingsControlColors::withAlpha(const QColor& color, double alpha) {
    QColor result = color;
    // The alpha is set, not multiplied: a colour at alpha 0.5 given 0.1 ends at 0.1, not 0.05.
    result.setAlphaF(static_cast<float>(alpha));
    return result;
}

QColor SettingsControlColors::tint(const QColor& color) {
    return withAlpha(color, 0.1);
}

} // namespace quillory
