#include "platform/X11KeyMapping.h"

#include "models/ModifierFlags.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

namespace quillory {

namespace {

constexpr std::array<std::pair<HotkeyKey, unsigned long>, 29> keysyms{{
    {HotkeyKey::A, XK_a},           {HotkeyKey::S, XK_s},           {HotkeyKey::D, XK_d},
    {HotkeyKey::F, XK_f},           {HotkeyKey::H, XK_h},           {HotkeyKey::G, XK_g},
    {HotkeyKey::Z, XK_z},           {HotkeyKey::X, XK_x},           {HotkeyKey::C, XK_c},
    {HotkeyKey::V, XK_v},           {HotkeyKey::B, XK_b},           {HotkeyKey::Q, XK_q},
    {HotkeyKey::W, XK_w},           {HotkeyKey::E, XK_e},           {HotkeyKey::R, XK_r},
    {HotkeyKey::Y, XK_y},           {HotkeyKey::T, XK_t},           {HotkeyKey::O, XK_o},
    {HotkeyKey::U, XK_u},           {HotkeyKey::I, XK_i},           {HotkeyKey::P, XK_p},
    {HotkeyKey::Return, XK_Return}, {HotkeyKey::L, XK_l},           {HotkeyKey::J, XK_j},
    {HotkeyKey::K, XK_k},           {HotkeyKey::N, XK_n},           {HotkeyKey::M, XK_m},
    {HotkeyKey::Space, XK_space},   {HotkeyKey::Escape, XK_Escape},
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
