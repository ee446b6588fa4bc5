#pragma once

#include "models/HotkeyKey.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace quillory {

// Turns a stored virtual key code (the numbering of the settings record: 0 is A, 9 is V, 49 is
// Space, 53 is Escape, 96 is F5, 123 is the left arrow) into the key a global shortcut is
// registered with. It knows every key of a PC keyboard that this numbering has a code for:
// letters, digits, punctuation, Return, Tab, Space, Escape, Backspace, Delete, Insert, Home, End,
// the page and arrow keys, F1 to F20 and the keypad. Every other code gives none, and such a
// code is never registered as some other key.
class HotkeyKeyTable {
public:
    static constexpr std::uint32_t highestCode = 126;

    static std::optional<HotkeyKey> key(std::uint32_t virtualKeyCode);
    // The stored code of a key (the inverse of key()).
    static std::uint32_t virtualKeyCode(HotkeyKey key);
    static QString name(HotkeyKey key);
};

} // namespace quillory
