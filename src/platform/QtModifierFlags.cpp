/*
 * Maps Qt modifier bits to stored ModifierFlags bits one at a time; a Qt bit with no branch here,
 * such as the keypad bit, adds nothing.
 */
#include "platform/QtModifierFlags.h"

#include "models/ModifierFlags.h"

namespace quillory {

std::uint64_t QtModifierFlags::fromQt(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlags::shift;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlags::control;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlags::option;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlags::command;
    return flags;
}

} // namespace quillory
