#pragma once

#include <cstdint>

namespace quillory {

// The numbering in which the settings record stores the key of each shortcut (0 is A, 18 is the
// 1 key, 49 is Space, 53 is Escape, 122 is F1, 126 is Up, ...). The numbering leaves gaps, and
// some of its codes are modifier keys, which only ever modify another key.
class StoredKeyCodes {
public:
    // True when `code` names a key a shortcut can be made of: exactly the keys HotkeyKeyTable
    // knows (letters, digits, punctuation, Return, Tab, Space, Backspace, Escape, F1-F20, the
    // keypad, arrows, Insert, Delete, Home, End, Page Up/Down). The numbering's other keys
    // (modifiers, volume, the Japanese input keys, section, keypad clear) could never be
    // registered: a stored shortcut of one of them would be silently dead.
    static bool isShortcutKey(std::uint32_t code);
};

} // namespace quillory
