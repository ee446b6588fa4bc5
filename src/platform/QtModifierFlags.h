#pragma once

#include <Qt>

#include <cstdint>

namespace quillory {

// The stored modifier bits (ModifierFlags) of the modifiers a Qt key event carries. Super comes
// to Qt as Meta and is stored as the command bit; the keypad and group-switch bits are not
// shortcut modifiers and are dropped.
class QtModifierFlags {
public:
    static std::uint64_t fromQt(Qt::KeyboardModifiers modifiers);
};

} // namespace quillory
