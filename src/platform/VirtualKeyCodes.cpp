/*
 * Maps keys from three sources to virtual key codes by way of a HotkeyKey, whose code comes from
 * HotkeyKeyTable: X keysyms, X keycodes and Qt key codes. Keysyms go through X11KeyMapping.
 * Keycodes are first turned into their base keysym and then follow the same path. Qt keys are
 * found by a linear search of two tables, with the keypad table tried first when the key came from
 * the keypad. isModifierQtKey separately tells which Qt keys are modifiers or lock keys.
 */
#include "platform/VirtualKeyCodes.h"

#include "models/HotkeyKeyTable.h"
#include "platform/X11KeyMapping.h"

#include <QtCore/qnamespace.h>

#include <X11/XKBlib.h>

#include <cstddef>
#include <utility>

namespace quillory {

namespace {

using K = HotkeyKey;

// Qt key codes of the main keyboard. Each Qt key appears once, except that Key_Backtab also maps
// to Tab, so Shift+Tab counts as the Tab key.
constexpr std::pair<int, HotkeyKey> qtKeys[] = {
    {Qt::Key_A, K::A},
    {Qt::Key_B, K::B},
    {Qt::Key_C, K::C},
    {Qt::Key_D, K::D},
    {Qt::Key_E, K::E},
    {Qt::Key_F, K::F},
    {Qt::Key_G, K::G},
    {Qt::Key_H, K::H},
    {Qt::Key_I, K::I},
    {Qt::Key_J, K::J},
    {Qt::Key_K, K::K},
    {Qt::Key_L, K::L},
    {Qt::Key_M, K::M},
    {Qt::Key_N, K::N},
    {Qt::Key_O, K::O},
    {Qt::Key_P, K::P},
    {Qt::Key_Q, K::Q},
    {Qt::Key_R, K::R},
    {Qt::Key_S, K::S},
    {Qt::Key_T, K::T},
    {Qt::Key_U, K::U},
    {Qt::Key_V, K::V},
    {Qt::Key_W, K::W},
    {Qt::Key_X, K::X},
    {Qt::Key_Y, K::Y},
    {Qt::Key_Z, K::Z},
    {Qt::Key_1, K::Digit1},
    {Qt::Key_2, K::Digit2},
    {Qt::Key_3, K::Digit3},
    {Qt::Key_4, K::Digit4},
    {Qt::Key_5, K::Digit5},
    {Qt::Key_6, K::Digit6},
    {Qt::Key_7, K::Digit7},
    {Qt::Key_8, K::Digit8},
    {Qt::Key_9, K::Digit9},
    {Qt::Key_0, K::Digit0},
    {Qt::Key_Equal, K::Equal},
    {Qt::Key_Minus, K::Minus},
    {Qt::Key_BracketRight, K::RightBracket},
    {Qt::Key_BracketLeft, K::LeftBracket},
    {Qt::Key_Apostrophe, K::Quote},
    {Qt::Key_Semicolon, K::Semicolon},
    {Qt::Key_Backslash, K::Backslash},
    {Qt::Key_Comma, K::Comma},
    {Qt::Key_Slash, K::Slash},
    {Qt::Key_Period, K::Period},
    {Qt::Key_QuoteLeft, K::Grave},
    {Qt::Key_Return, K::Return},
    {Qt::Key_Tab, K::Tab},
    {Qt::Key_Backtab, K::Tab}, // Shift+Tab
    {Qt::Key_Space, K::Space},
    {Qt::Key_Escape, K::Escape},
    {Qt::Key_Backspace, K::Backspace},
    {Qt::Key_Delete, K::Delete},
    {Qt::Key_Insert, K::Insert},
    {Qt::Key_Home, K::Home},
    {Qt::Key_End, K::End},
    {Qt::Key_PageUp, K::PageUp},
    {Qt::Key_PageDown, K::PageDown},
    {Qt::Key_Left, K::Left},
    {Qt::Key_Right, K::Right},
    {Qt::Key_Down, K::Down},
    {Qt::Key_Up, K::Up},
    {Qt::Key_F1, K::F1},
    {Qt::Key_F2, K::F2},
    {Qt::Key_F3, K::F3},
    {Qt::Key_F4, K::F4},
    {Qt::Key_F5, K::F5},
    {Qt::Key_F6, K::F6},
    {Qt::Key_F7, K::F7},
    {Qt::Key_F8, K::F8},
    {Qt::Key_F9, K::F9},
    {Qt::Key_F10, K::F10},
    {Qt::Key_F11, K::F11},
    {Qt::Key_F12, K::F12},
    {Qt::Key_F13, K::F13},
    {Qt::Key_F14, K::F14},
    {Qt::Key_F15, K::F15},
    {Qt::Key_F16, K::F16},
    {Qt::Key_F17, K::F17},
    {Qt::Key_F18, K::F18},
    {Qt::Key_F19, K::F19},
    {Qt::Key_F20, K::F20},
    {Qt::Key_Enter, K::KeypadEnter},
};

// The same Qt keys coming from the numeric keypad, with NumLock on and off.
constexpr std::pair<int, HotkeyKey> keypadQtKeys[] = {
    {Qt::Key_0, K::Keypad0},
    {Qt::Key_1, K::Keypad1},
    {Qt::Key_2, K::Keypad2},
    {Qt::Key_3, K::Keypad3},
    {Qt::Key_4, K::Keypad4},
    {Qt::Key_5, K::Keypad5},
    {Qt::Key_6, K::Keypad6},
    {Qt::Key_7, K::Keypad7},
    {Qt::Key_8, K::Keypad8},
    {Qt::Key_9, K::Keypad9},
    {Qt::Key_Period, K::KeypadDecimal},
    {Qt::Key_Comma, K::KeypadDecimal},
    {Qt::Key_Asterisk, K::KeypadMultiply},
    {Qt::Key_Plus, K::KeypadPlus},
    {Qt::Key_Slash, K::KeypadDivide},
    {Qt::Key_Minus, K::KeypadMinus},
    {Qt::Key_Equal, K::KeypadEquals},
    {Qt::Key_Enter, K::KeypadEnter},
    {Qt::Key_Insert, K::Keypad0},
    {Qt::Key_End, K::Keypad1},
    {Qt::Key_Down, K::Keypad2},
    {Qt::Key_PageDown, K::Keypad3},
    {Qt::Key_Left, K::Keypad4},
    {Qt::Key_Clear, K::Keypad5},
    {Qt::Key_Right, K::Keypad6},
    {Qt::Key_Home, K::Keypad7},
    {Qt::Key_Up, K::Keypad8},
    {Qt::Key_PageUp, K::Keypad9},
};

// Walks the table in order and returns the HotkeyKey of the first entry whose Qt key equals qtKey,
// or nothing when no entry matches.
template <std::size_t N>
std::optional<HotkeyKey> find(const std::pair<int, HotkeyKey> (&table)[N], int qtKey) {
    for (const auto& [qt, key] : table) {
        if (qt == qtKey)
            return key;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint32_t> VirtualKeyCodes::fromKeysym(unsigned long keysym) {
    // A keysym that X11KeyMapping does not know yields nothing.
    if (const auto key = X11KeyMapping::key(keysym))
        return HotkeyKeyTable::virtualKeyCode(*key);
    return std::nullopt;
}

std::optional<std::uint32_t> VirtualKeyCodes::fromX11KeyCode(Display* display,
                                                             unsigned int keycode) {
    // X keycodes lie between 8 and 255. A keycode outside that range, or a null display, yields
    // nothing before Xkb is asked.
    if (!display || keycode < 8 || keycode > 255)
        return std::nullopt;
    // Group 0, level 0 is the key's unshifted symbol, so a press with Shift maps to the same key
    // as one without it.
    const KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
    // A keycode that has no symbol in that group and level gives nothing.
    if (keysym == NoSymbol)
        return std::nullopt;
    return fromKeysym(keysym);
}

std::optional<std::uint32_t> VirtualKeyCodes::fromQtKey(int qtKey, bool keypad) {
    // For a keypad key, Key_Home (NumLock off) finds Keypad7 here. The same Key_Home from the main
    // keyboard skips this table and becomes Home.
    auto key = keypad ? find(keypadQtKeys, qtKey) : std::nullopt;
    // Also reached for keypad keys that the keypad table lacks, such as Key_Tab, which then map as
    // main-keyboard keys.
    if (!key)
        key = find(qtKeys, qtKey);
    if (!key)
        return std::nullopt;
    // The virtual key code comes only from HotkeyKeyTable, whichever table supplied the key.
    return HotkeyKeyTable::virtualKeyCode(*key);
}

bool VirtualKeyCodes::isModifierQtKey(int qtKey) {
    // True for the Shift, Control, Meta, Alt, AltGr, Super and Hyper keys and for the three lock
    // keys. Every other Qt key gives false, including keys that neither table maps.
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

} // namespace quillory
