/*
 * Maps stored virtual key codes to HotkeyKey values and back through one constant table of code,
 * key and name rows. Every lookup is a linear scan over the 99 rows. key() first refuses any code
 * above highestCode, so the scan runs only for codes the table could hold. The two reverse lookups
 * share entryOf, which returns the first row that names a key, so each key and each code must
 * appear in at most one row for key() and virtualKeyCode() to invert each other.
 */
#include "models/HotkeyKeyTable.h"

#include <array>

namespace quillory {

namespace {

// One row: the stored code, the key it names, and the ASCII name used in log lines.
struct Entry {
    std::uint32_t code;
    HotkeyKey key;
    const char* name;
};

// The codes are a stored format: a settings record keeps them as they are. Codes that are absent
// (10, 52, 54-63, 66, 68, 70-74, 77, 93-95, 102, 104, 108, 110, 112) name keys a PC keyboard does
// not have, or modifier keys.
constexpr std::array<Entry, 99> entries{{
    {0, HotkeyKey::A, "A"},
    {1, HotkeyKey::S, "S"},
    {2, HotkeyKey::D, "D"},
    {3, HotkeyKey::F, "F"},
    {4, HotkeyKey::H, "H"},
    {5, HotkeyKey::G, "G"},
    {6, HotkeyKey::Z, "Z"},
    {7, HotkeyKey::X, "X"},
    {8, HotkeyKey::C, "C"},
    {9, HotkeyKey::V, "V"},
    {11, HotkeyKey::B, "B"},
    {12, HotkeyKey::Q, "Q"},
    {13, HotkeyKey::W, "W"},
    {14, HotkeyKey::E, "E"},
    {15, HotkeyKey::R, "R"},
    {16, HotkeyKey::Y, "Y"},
    {17, HotkeyKey::T, "T"},
    {18, HotkeyKey::Digit1, "1"},
    {19, HotkeyKey::Digit2, "2"},
    {20, HotkeyKey::Digit3, "3"},
    {21, HotkeyKey::Digit4, "4"},
    {22, HotkeyKey::Digit6, "6"},
    {23, HotkeyKey::Digit5, "5"},
    {24, HotkeyKey::Equal, "="},
    {25, HotkeyKey::Digit9, "9"},
    {26, HotkeyKey::Digit7, "7"},
    {27, HotkeyKey::Minus, "-"},
    {28, HotkeyKey::Digit8, "8"},
    {29, HotkeyKey::Digit0, "0"},
    {30, HotkeyKey::RightBracket, "]"},
    {31, HotkeyKey::O, "O"},
    {32, HotkeyKey::U, "U"},
    {33, HotkeyKey::LeftBracket, "["},
    {34, HotkeyKey::I, "I"},
    {35, HotkeyKey::P, "P"},
    {36, HotkeyKey::Return, "Return"},
    {37, HotkeyKey::L, "L"},
    {38, HotkeyKey::J, "J"},
    {39, HotkeyKey::Quote, "'"},
    {40, HotkeyKey::K, "K"},
    {41, HotkeyKey::Semicolon, ";"},
    {42, HotkeyKey::Backslash, "\\"},
    {43, HotkeyKey::Comma, ","},
    {44, HotkeyKey::Slash, "/"},
    {45, HotkeyKey::N, "N"},
    {46, HotkeyKey::M, "M"},
    {47, HotkeyKey::Period, "."},
    {48, HotkeyKey::Tab, "Tab"},
    {49, HotkeyKey::Space, "Space"},
    {50, HotkeyKey::Grave, "`"},
    {51, HotkeyKey::Backspace, "Backspace"},
    {53, HotkeyKey::Escape, "Escape"},
    {64, HotkeyKey::F17, "F17"},
    {65, HotkeyKey::KeypadDecimal, "Keypad ."},
    {67, HotkeyKey::KeypadMultiply, "Keypad *"},
    {69, HotkeyKey::KeypadPlus, "Keypad +"},
    {75, HotkeyKey::KeypadDivide, "Keypad /"},
    {76, HotkeyKey::KeypadEnter, "Keypad Enter"},
    {78, HotkeyKey::KeypadMinus, "Keypad -"},
    {79, HotkeyKey::F18, "F18"},
    {80, HotkeyKey::F19, "F19"},
    {81, HotkeyKey::KeypadEquals, "Keypad ="},
    {82, HotkeyKey::Keypad0, "Keypad 0"},
    {83, HotkeyKey::Keypad1, "Keypad 1"},
    {84, HotkeyKey::Keypad2, "Keypad 2"},
    {85, HotkeyKey::Keypad3, "Keypad 3"},
    {86, HotkeyKey::Keypad4, "Keypad 4"},
    {87, HotkeyKey::Keypad5, "Keypad 5"},
    {88, HotkeyKey::Keypad6, "Keypad 6"},
    {89, HotkeyKey::Keypad7, "Keypad 7"},
    {90, HotkeyKey::F20, "F20"},
    {91, HotkeyKey::Keypad8, "Keypad 8"},
    {92, HotkeyKey::Keypad9, "Keypad 9"},
    {96, HotkeyKey::F5, "F5"},
    {97, HotkeyKey::F6, "F6"},
    {98, HotkeyKey::F7, "F7"},
    {99, HotkeyKey::F3, "F3"},
    {100, HotkeyKey::F8, "F8"},
    {101, HotkeyKey::F9, "F9"},
    {103, HotkeyKey::F11, "F11"},
    {105, HotkeyKey::F13, "F13"},
    {106, HotkeyKey::F16, "F16"},
    {107, HotkeyKey::F14, "F14"},
    {109, HotkeyKey::F10, "F10"},
    {111, HotkeyKey::F12, "F12"},
    {113, HotkeyKey::F15, "F15"},
    // The key this numbering calls Help sits where a PC keyboard has Insert.
    {114, HotkeyKey::Insert, "Insert"},
    {115, HotkeyKey::Home, "Home"},
    {116, HotkeyKey::PageUp, "Page Up"},
    {117, HotkeyKey::Delete, "Delete"},
    {118, HotkeyKey::F4, "F4"},
    {119, HotkeyKey::End, "End"},
    {120, HotkeyKey::F2, "F2"},
    {121, HotkeyKey::PageDown, "Page Down"},
    {122, HotkeyKey::F1, "F1"},
    {123, HotkeyKey::Left, "Left"},
    {124, HotkeyKey::Right, "Right"},
    {125, HotkeyKey::Down, "Down"},
    {126, HotkeyKey::Up, "Up"},
}};

// Returns the first row whose key matches, or null when the key has no row; virtualKeyCode and
// name both depend on this.
const Entry* entryOf(HotkeyKey key) {
    for (const auto& entry : entries) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

} // namespace

std::optional<HotkeyKey> HotkeyKeyTable::key(std::uint32_t virtualKeyCode) {
    // Codes such as 127 or 0xFFFFFFFF leave here without a scan; an in-range gap such as 52 still
    // gives none, but only after every row has been checked.
    if (virtualKeyCode > highestCode)
        return std::nullopt;
    // The result does not depend on row order: 96 finds the F5 row and 22 finds the Digit6 row
    // wherever those rows sit.
    for (const auto& entry : entries) {
        if (entry.code == virtualKeyCode)
            return entry.key;
    }
    return std::nullopt;
}

std::uint32_t HotkeyKeyTable::virtualKeyCode(HotkeyKey key) {
    const Entry* entry = entryOf(key);
    // A key with no row gives 0.
    return entry ? entry->code : 0;
}

QString HotkeyKeyTable::name(HotkeyKey key) {
    const Entry* entry = entryOf(key);
    // The names are ASCII, so reading them as Latin-1 keeps every character; a key with no row
    // gives an empty string.
    return entry ? QString::fromLatin1(entry->name) : QString();
}

} // namespace quillory
