/*
 * Checks the table that turns stored key codes into HotkeyKey values and back, against the two
 * maps below taken together as the whole expected table. Every code from 0 to 300, and a few far
 * larger ones, must give exactly the listed key or no key at all. Each listed key must convert
 * back to its own code and have a non-empty display name that no other key shares. A sample of
 * display names is pinned, and isFunctionKey must agree with the names that read as "F" followed
 * by a digit.
 */
#include "models/HotkeyKeyTable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace quillory;

namespace {

using K = HotkeyKey;

// The 29 keys settings records held before the table grew: their codes are a stored format.
const std::map<std::uint32_t, HotkeyKey> firstKeys{
    {0, K::A},  {1, K::S},  {2, K::D},  {3, K::F},       {4, K::H},       {5, K::G},
    {6, K::Z},  {7, K::X},  {8, K::C},  {9, K::V},       {11, K::B},      {12, K::Q},
    {13, K::W}, {14, K::E}, {15, K::R}, {16, K::Y},      {17, K::T},      {31, K::O},
    {32, K::U}, {34, K::I}, {35, K::P}, {36, K::Return}, {37, K::L},      {38, K::J},
    {40, K::K}, {45, K::N}, {46, K::M}, {49, K::Space},  {53, K::Escape},
};

// Every other key of a PC keyboard that the numbering has a code for.
const std::map<std::uint32_t, HotkeyKey> otherKeys{
    {18, K::Digit1},
    {19, K::Digit2},
    {20, K::Digit3},
    {21, K::Digit4},
    {22, K::Digit6},
    {23, K::Digit5},
    {24, K::Equal},
    {25, K::Digit9},
    {26, K::Digit7},
    {27, K::Minus},
    {28, K::Digit8},
    {29, K::Digit0},
    {30, K::RightBracket},
    {33, K::LeftBracket},
    {39, K::Quote},
    {41, K::Semicolon},
    {42, K::Backslash},
    {43, K::Comma},
    {44, K::Slash},
    {47, K::Period},
    {48, K::Tab},
    {50, K::Grave},
    {51, K::Backspace},
    {64, K::F17},
    {65, K::KeypadDecimal},
    {67, K::KeypadMultiply},
    {69, K::KeypadPlus},
    {75, K::KeypadDivide},
    {76, K::KeypadEnter},
    {78, K::KeypadMinus},
    {79, K::F18},
    {80, K::F19},
    {81, K::KeypadEquals},
    {82, K::Keypad0},
    {83, K::Keypad1},
    {84, K::Keypad2},
    {85, K::Keypad3},
    {86, K::Keypad4},
    {87, K::Keypad5},
    {88, K::Keypad6},
    {89, K::Keypad7},
    {90, K::F20},
    {91, K::Keypad8},
    {92, K::Keypad9},
    {96, K::F5},
    {97, K::F6},
    {98, K::F7},
    {99, K::F3},
    {100, K::F8},
    {101, K::F9},
    {103, K::F11},
    {105, K::F13},
    {106, K::F16},
    {107, K::F14},
    {109, K::F10},
    {111, K::F12},
    {113, K::F15},
    {114, K::Insert},
    {115, K::Home},
    {116, K::PageUp},
    {117, K::Delete},
    {118, K::F4},
    {119, K::End},
    {120, K::F2},
    {121, K::PageDown},
    {122, K::F1},
    {123, K::Left},
    {124, K::Right},
    {125, K::Down},
    {126, K::Up},
};

} // namespace

// Any code in neither map, such as 10, 52 to 63, 66 or anything above 126, must give std::nullopt.
TEST(HotkeyKeyTable, KnowsExactlyTheListedCodes) {
    // Checked first because these codes are a stored format, so an edit to this map shows up here
    // and not as a confusing table mismatch.
    ASSERT_EQ(firstKeys.size(), 29u);
    std::map<std::uint32_t, HotkeyKey> all = firstKeys;
    all.insert(otherKeys.begin(), otherKeys.end());
    // 99 is 29 plus the 70 other keys; insert keeps the existing entry when a code repeats, so a
    // code listed in both maps would leave fewer than 99.
    ASSERT_EQ(all.size(), 99u);
    // The scan runs past the highest listed code, 126, so codes just beyond the table are covered
    // too.
    for (std::uint32_t code = 0; code <= 300; ++code) {
        const auto it = all.find(code);
        if (it == all.end())
            EXPECT_EQ(HotkeyKeyTable::key(code), std::nullopt) << "code " << code;
        else
            EXPECT_EQ(HotkeyKeyTable::key(code), it->second) << "code " << code;
    }
    // Codes far outside the table, up to the largest std::uint32_t, must also find no key.
    for (const std::uint32_t code : {1000u, 65535u, 4294967295u})
        EXPECT_EQ(HotkeyKeyTable::key(code), std::nullopt) << "code " << code;
}

// Walks both maps, so every listed key is checked for the round trip back to its code and for its
// name.
TEST(HotkeyKeyTable, CodeOfEachKeyRoundTripsAndEachKeyHasOneName) {
    std::set<QString> names;
    for (const auto* table : {&firstKeys, &otherKeys}) {
        for (const auto& [code, key] : *table) {
            EXPECT_EQ(HotkeyKeyTable::virtualKeyCode(key), code);
            const QString name = hotkeyKeyDisplayName(key);
            EXPECT_FALSE(name.isEmpty()) << "code " << code;
            // insert().second is false when an earlier key already produced this name, so two keys
            // shown the same way fail here.
            EXPECT_TRUE(names.insert(name).second) << name.toStdString();
        }
    }
}

TEST(HotkeyKey, DisplayNames) {
    const struct {
        HotkeyKey key;
        const char* name;
    } cases[] = {
        {K::A, "A"},
        {K::V, "V"},
        {K::Return, "Return"},
        {K::Space, "Space"},
        {K::Escape, "Escape"},
        {K::Digit1, "1"},
        {K::Minus, "-"},
        {K::Backslash, "\\"},
        {K::Tab, "Tab"},
        {K::Delete, "Delete"},
        {K::PageUp, "Page Up"},
        {K::Left, "Left"},
        {K::F5, "F5"},
        {K::F20, "F20"},
        {K::Keypad7, "Keypad 7"},
        {K::KeypadEnter, "Keypad Enter"},
    };
    // Exact text, so spacing such as "Page Up" and "Keypad 7" is part of what is pinned.
    for (const auto& c : cases)
        EXPECT_EQ(hotkeyKeyDisplayName(c.key), QString::fromUtf8(c.name));
}

TEST(HotkeyKey, OnlyF1ToF20AreFunctionKeys) {
    for (const auto* table : {&firstKeys, &otherKeys}) {
        for (const auto& [code, key] : *table) {
            const QString name = hotkeyKeyDisplayName(key);
            // "F5" and "F20" count as function-key names by this test; a name that starts with F
            // and has no digit after it does not.
            const bool function = name.size() >= 2 && name[0] == u'F' && name[1].isDigit();
            EXPECT_EQ(isFunctionKey(key), function) << name.toStdString();
        }
    }
}
