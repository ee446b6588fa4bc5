// The status menu's caption: how a shortcut is written (its modifiers, key and taps) and the names
// of the keys.
#include "managers/TrayMenuManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

using namespace quillory;

TEST(TrayMenuCaption, ModifiersInFixedOrderThenTheKeyThenTheTaps) {
    struct Case {
        std::uint32_t key;
        std::uint64_t modifiers;
        std::int64_t taps;
        const char* caption;
    };
    const Case cases[] = {
        {49, 0x80000, 1, "Alt + Space を押しながら話す"},
        {49, 0xC0000, 1, "Ctrl + Alt + Space を押しながら話す"},
        {9, 0x140000, 1, "Ctrl + Super + V を押しながら話す"},
        {53, 0x40000 | 0x80000 | 0x20000 | 0x100000 | 0x800000, 1,
         "Ctrl + Alt + Shift + Super + Fn + Esc を押しながら話す"},
        {36, 0, 1, "Return を押しながら話す"},
        {18, 0x20000, 1, "Shift + 1 を押しながら話す"},
        {96, 0x40000, 1, "Ctrl + F5 を押しながら話す"},
        {60, 0x40000, 1, "Ctrl + ? を押しながら話す"},
        // Bits outside the modifier flags are ignored.
        {0, 0x100080000ull, 1, "Alt + A を押しながら話す"},
        // As the shortcuts page writes a multi-tap shortcut.
        {49, 0xC0000, 2, "Ctrl + Alt + Space ×2 を押しながら話す"},
        {40, 0x40000, 3, "Ctrl + K ×3 を押しながら話す"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayMenuManager::formatShortcutDescription(c.key, c.modifiers, c.taps),
                  QString::fromUtf8(c.caption));
}

TEST(TrayMenuCaption, KeyNamesOfTheTableAndQuestionMarkOtherwise) {
    const std::pair<std::uint32_t, const char*> named[] = {
        {0, "A"},         {9, "V"},      {18, "1"},         {29, "0"},       {36, "Return"},
        {48, "Tab"},      {49, "Space"}, {51, "Backspace"}, {53, "Esc"},     {76, "Keypad Enter"},
        {89, "Keypad 7"}, {96, "F5"},    {90, "F20"},       {117, "Delete"}, {121, "Page Down"},
        {123, "Left"},
    };
    for (const auto& [code, name] : named)
        EXPECT_EQ(TrayMenuManager::keyCodeToDisplayString(code), QString::fromLatin1(name));
    // Codes without a key of a PC keyboard.
    for (const std::uint32_t code : {10u, 52u, 54u, 60u, 63u, 127u, 200u, 0xffffffffu})
        EXPECT_EQ(TrayMenuManager::keyCodeToDisplayString(code), QStringLiteral("?")) << code;
}
