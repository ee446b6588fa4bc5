#include "models/StoredKeyCodes.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quillory;

// Every key of a PC keyboard that has a code in the stored numbering counts, well beyond the
// letters of the hot-key table; modifier keys and the gaps of the numbering do not.
TEST(StoredKeyCodes, ShortcutKeysAreTheKeysOfTheNumberingButModifiers) {
    const std::uint32_t keys[] = {
        0,   9,   11,  17,  31,  46,                                // letters
        18,  19,  20,  21,  22,  23,  25,  26,  28,  29,            // digits
        24,  27,  30,  33,  39,  41,  42,  43,  44,  47,  50,       // punctuation
        10,  36,  48,  49,  51,  53,                                // section, Return .. Escape
        122, 120, 99,  118, 96,  97,  98,  100, 101, 109, 103, 111, // F1-F12
        105, 107, 113, 106, 64,  79,  80,  90,                      // F13-F20
        123, 124, 125, 126, 114, 115, 116, 117, 119, 121,           // arrows, Help .. Page Down
        65,  67,  69,  71,  75,  76,  78,  81,  82,  89,  91,  92,  // keypad
        72,  73,  74,  93,  94,  95,  102, 104, 110,                // volume, Japanese, menu
    };
    for (const std::uint32_t code : keys)
        EXPECT_TRUE(StoredKeyCodes::isShortcutKey(code)) << "code " << code;

    const std::uint32_t notKeys[] = {
        54,   55,
        56,   57,
        58,   59,
        60,   61,
        62,   63, // modifier keys
        52,   66,
        68,   70,
        77,   108,
        112,  127,
        128, // gaps and beyond
        4000, std::numeric_limits<std::uint32_t>::max(),
    };
    for (const std::uint32_t code : notKeys)
        EXPECT_FALSE(StoredKeyCodes::isShortcutKey(code)) << "code " << code;
}
