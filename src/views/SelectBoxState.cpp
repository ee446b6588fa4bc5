/*
 * Applies the select box's click rules to its two flags; both setters return early when the value
 * is unchanged, so each change signal fires only on a real change.
 */
#include "views/SelectBoxState.h"

namespace quillory {

void SelectBoxState::setHovered(bool hovered) {
    if (hovered == isHovered_)
        return;
    isHovered_ = hovered;
    emit isHoveredChanged();
}

void SelectBoxState::fieldClicked() {
    setOpen(!isDropdownOpen_);
}

void SelectBoxState::rowClicked(const QVariant& value) {
    emit picked(value);
    setOpen(false);
}

void SelectBoxState::dismissed() {
    setOpen(false);
}

void SelectBoxState::setOpen(bool open) {
    if (open == isDropdownOpen_)
        return;
    isDropdownOpen_ = open;
    emit isDropdownOpenChanged();
}

} // namespace quillory
