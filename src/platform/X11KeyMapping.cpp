#include "platform/X11KeyMapping.h"

#include "models/ModifierFlags.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

namespace quillory {

namespace {

// The keysym each key is grabbed by: the symbol of its unshifted level (for the keypad digits,
// the one NumLock gives; the key is the same either way).
constexpr std::array<std::pair<HotkeyKey, unsigned long>, 99> keysyms{{
    {HotkeyKey::A, XK_a},
    {HotkeyKey::S, XK_s},
    {HotkeyKey::D, XK_d},
    {HotkeyKey::F, XK_f},
    {HotkeyKey::H, XK_h},
    {HotkeyKey::G, XK_g},
    {HotkeyKey::Z, XK_z},
    {HotkeyKey::X, XK_x},
    {HotkeyKey::C, XK_c},
    {HotkeyKey::V, XK_v},
    {HotkeyKey::B, XK_b},
    {HotkeyKey::Q, XK_q},
    {HotkeyKey::W, XK_w},
    {HotkeyKey::E, XK_e},
    {HotkeyKey::R, XK_r},
    {HotkeyKey::Y, XK_y},
    {HotkeyKey::T, XK_t},
    {HotkeyKey::O, XK_o},
    {HotkeyKey::U, XK_u},
    {HotkeyKey::I, XK_i},
    {HotkeyKey::P, XK_p},
    {HotkeyKey::Return, XK_Return},
    {HotkeyKey::L, XK_l},
    {HotkeyKey::J, XK_j},
    {HotkeyKey::K, XK_k},
    {HotkeyKey::N, XK_n},
    {HotkeyKey::M, XK_m},
    {HotkeyKey::Space, XK_space},
    {HotkeyKey::Escape, XK_Escape},
    {HotkeyKey::Digit1, XK_1},
    {HotkeyKey::Digit2, XK_2},
    {HotkeyKey::Digit3, XK_3},
    {HotkeyKey::Digit4, XK_4},
    {HotkeyKey::Digit5, XK_5},
    {HotkeyKey::Digit6, XK_6},
    {HotkeyKey::Digit7, XK_7},
    {HotkeyKey::Digit8, XK_8},
    {HotkeyKey::Digit9, XK_9},
    {HotkeyKey::Digit0, XK_0},
    {HotkeyKey::Equal, XK_equal},
    {HotkeyKey::Minus, XK_minus},
    {HotkeyKey::RightBracket, XK_bracketright},
    {HotkeyKey::LeftBracket, XK_bracketleft},
    {HotkeyKey::Quote, XK_apostrophe},
    {HotkeyKey::Semicolon, XK_semicolon},
    {HotkeyKey::Backslash, XK_backslash},
    {HotkeyKey::Comma, XK_comma},
    {HotkeyKey::Slash, XK_slash},
    {HotkeyKey::Period, XK_period},
    {HotkeyKey::Grave, XK_grave},
    {HotkeyKey::Tab, XK_Tab},
    {HotkeyKey::Backspace, XK_BackSpace},
    {HotkeyKey::Delete, XK_Delete},
    {HotkeyKey::Insert, XK_Insert},
    {HotkeyKey::Home, XK_Home},
    {HotkeyKey::End, XK_End},
    {HotkeyKey::PageUp, XK_Prior},
    {HotkeyKey::PageDown, XK_Next},
    {HotkeyKey::Left, XK_Left},
    {HotkeyKey::Right, XK_Right},
    {HotkeyKey::Down, XK_Down},
    {HotkeyKey::Up, XK_Up},
    {HotkeyKey::F1, XK_F1},
    {HotkeyKey::F2, XK_F2},
    {HotkeyKey::F3, XK_F3},
    {HotkeyKey::F4, XK_F4},
    {HotkeyKey::F5, XK_F5},
    {HotkeyKey::F6, XK_F6},
    {HotkeyKey::F7, XK_F7},
    {HotkeyKey::F8, XK_F8},
    {HotkeyKey::F9, XK_F9},
    {HotkeyKey::F10, XK_F10},
    {HotkeyKey::F11, XK_F11},
    {HotkeyKey::F12, XK_F12},
    {HotkeyKey::F13, XK_F13},
    {HotkeyKey::F14, XK_F14},
    {HotkeyKey::F15, XK_F15},
    {HotkeyKey::F16, XK_F16},
    {HotkeyKey::F17, XK_F17},
    {HotkeyKey::F18, XK_F18},
    {HotkeyKey::F19, XK_F19},
    {HotkeyKey::F20, XK_F20},
    {HotkeyKey::Keypad0, XK_KP_0},
    {HotkeyKey::Keypad1, XK_KP_1},
    {HotkeyKey::Keypad2, XK_KP_2},
    {HotkeyKey::Keypad3, XK_KP_3},
    {HotkeyKey::Keypad4, XK_KP_4},
    {HotkeyKey::Keypad5, XK_KP_5},
    {HotkeyKey::Keypad6, XK_KP_6},
    {HotkeyKey::Keypad7, XK_KP_7},
    {HotkeyKey::Keypad8, XK_KP_8},
    {HotkeyKey::Keypad9, XK_KP_9},
    {HotkeyKey::KeypadDecimal, XK_KP_Decimal},
    {HotkeyKey::KeypadMultiply, XK_KP_Multiply},
    {HotkeyKey::KeypadPlus, XK_KP_Add},
    {HotkeyKey::KeypadDivide, XK_KP_Divide},
    {HotkeyKey::KeypadMinus, XK_KP_Subtract},
    {HotkeyKey::KeypadEquals, XK_KP_Equal},
    {HotkeyKey::KeypadEnter, XK_KP_Enter},
}};

// What the keypad keys give with NumLock off (their first level in the usual layouts).
constexpr std::array<std::pair<HotkeyKey, unsigned long>, 11> keypadNavigation{{
    {HotkeyKey::Keypad0, XK_KP_Insert},
    {HotkeyKey::Keypad1, XK_KP_End},
    {HotkeyKey::Keypad2, XK_KP_Down},
    {HotkeyKey::Keypad3, XK_KP_Next},
    {HotkeyKey::Keypad4, XK_KP_Left},
    {HotkeyKey::Keypad5, XK_KP_Begin},
    {HotkeyKey::Keypad6, XK_KP_Right},
    {HotkeyKey::Keypad7, XK_KP_Home},
    {HotkeyKey::Keypad8, XK_KP_Up},
    {HotkeyKey::Keypad9, XK_KP_Prior},
    {HotkeyKey::KeypadDecimal, XK_KP_Delete},
}};

} // namespace

unsigned long X11KeyMapping::keysym(HotkeyKey key) {
    for (const auto& [k, sym] : keysyms) {
        if (k == key)
            return sym;
    }
    return NoSymbol;
}

std::optional<HotkeyKey> X11KeyMapping::key(unsigned long keysym) {
    // Upper-case letters name the same physical key.
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    for (const auto& [k, sym] : keysyms) {
        if (sym == keysym)
            return k;
    }
    for (const auto& [k, sym] : keypadNavigation) {
        if (sym == keysym)
            return k;
    }
    return std::nullopt;
}

unsigned int X11KeyMapping::modifierMask(std::uint64_t modifierFlags) {
    unsigned int mask = 0;
    if (modifierFlags & ModifierFlags::shift)
        mask |= ShiftMask;
    if (modifierFlags & ModifierFlags::control)
        mask |= ControlMask;
    if (modifierFlags & ModifierFlags::option)
        mask |= Mod1Mask;
    if (modifierFlags & ModifierFlags::command)
        mask |= Mod4Mask;
    return mask;
}

unsigned int X11KeyMapping::relevantModifierMask() {
    return ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
}

} // namespace quillory
