#pragma once

#include "models/HotkeyKey.h"

#include <cstdint>
#include <optional>

namespace quillory {

// How shortcut keys and stored modifier bits translate to X11: a key becomes a keysym (the
// keycode comes from the current layout), shift -> Shift, control -> Control, option -> Mod1 (Alt),
// command -> Mod4 (Super). The function bit and the lock bits have no X counterpart. key() also
// knows what the keypad keys give with NumLock off, so either state names the same key.
class X11KeyMapping {
public:
    static unsigned long keysym(HotkeyKey key);
    static std::optional<HotkeyKey> key(unsigned long keysym);
    static unsigned int modifierMask(std::uint64_t modifierFlags);
    // The X modifiers that take part in matching a shortcut (the four above).
    static unsigned int relevantModifierMask();
};

} // namespace quillory
