#pragma once

#include <cstdint>

namespace quillory {

// The numbering in which the settings record stores the key of each shortcut (0 is A, 18 is the
// 1 key, 49 is Space, 53 is Escape, 122 is F1, 126 is Up, ...). The numbering leaves gaps, and
// some of its codes are modifier keys, which only ever modify another key.
class StoredKeyCodes {
public:
    // True when `code` names a key a shortcut can be made of: any key of the numbering (letters,
    // digits, punctuation, Return, Tab, Space, Delete, Escape, F1-F20, the keypad, arrows, Home,
    // End, Page Up/Down, Help, the volume and Japanese input keys) except the modifier keys.
    static bool isShortcutKey(std::uint32_t code);
};

} // namespace quillory
