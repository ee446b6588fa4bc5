#pragma once

#include "models/HotkeyKey.h"

#include <cstdint>
#include <optional>

namespace quillory {

// Turns a stored virtual key code (the numbering of the settings record: 0 is A, 9 is V, 49 is
// Space, 53 is Escape) into the key a global shortcut is registered with. It knows 29 keys, all
// with codes from 0 to 53; every other code gives none and the caller uses its fallback key.
class HotkeyKeyTable {
public:
    static constexpr std::uint32_t highestCode = 53;

    static std::optional<HotkeyKey> key(std::uint32_t virtualKeyCode);
    // The stored code of a key (the inverse of key()).
    static std::uint32_t virtualKeyCode(HotkeyKey key);
};

} // namespace quillory
