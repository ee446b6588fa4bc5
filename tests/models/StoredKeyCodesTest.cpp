#include "models/StoredKeyCodes.h"

#include "models/HotkeyKeyTable.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace quillory;

// Exactly the keys a shortcut can be registered with count: every key of the key table, well
// beyond the letters; modifier keys, the gaps of the numbering and its keys that the table lacks
// (section, keypad clear, volume, the Japanese input keys, the menu key) do not, since a stored
// shortcut of one of them could never fire.
TEST(StoredKeyCodes, ShortcutKeysAreTheKeysOfTheKeyTable) {
    const std::uint32_t keys[] = {
        0,   9,   11,  17,  31,  46,                                // letters
        18,  19,  20,  21,  22,  23,  25,  26,  28,  29,            // digits
        24,  27,  30,  33,  39,  41,  42,  43,  44,  47,  50,       // punctuation
        36,  48,  49,  51,  53,                                     // Return .. Escape
        122, 120, 99,  118, 96,  97,  98,  100, 101, 109, 103, 111, // F1-F12
        105, 107, 113, 106, 64,  79,  80,  90,                      // F13-F20
        123, 124, 125, 126, 114, 115, 116, 117, 119, 121,           // arrows, Help .. Page Down
        65,  67,  69,  75,  76,  78,  81,  82,  89,  91,  92,       // keypad
    };
    for (const std::uint32_t code : keys) {
        EXPECT_TRUE(StoredKeyCodes::isShortcutKey(code)) << "code " << code;
        EXPECT_TRUE(HotkeyKeyTable::key(code).has_value()) << "code " << code;
    }

    const std::vector<std::vector<std::uint32_t>> notKeys = {
        {54, 55, 56, 57, 58, 59, 60, 61, 62, 63},        // modifier keys
        {10, 71, 72, 73, 74, 93, 94, 95, 102, 104, 110}, // keys the table lacks
        {52, 66, 68, 70, 77, 108, 112, 127, 128, 4000,
         std::numeric_limits<std::uint32_t>::max()}, // gaps and beyond
    };
    for (const auto& group : notKeys) {
        for (const std::uint32_t code : group)
            EXPECT_FALSE(StoredKeyCodes::isShortcutKey(code)) << "code " << code;
    }
}
