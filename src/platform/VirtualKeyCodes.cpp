#include "platform/VirtualKeyCodes.h"

#include <QtCore/qnamespace.h>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <array>

namespace quillory {

namespace {

struct Entry {
    unsigned long keysym;
    int qtKey;
    std::uint32_t code;
};

constexpr std::array<Entry, 74> entries{{
    {XK_a, Qt::Key_A, 0},
    {XK_s, Qt::Key_S, 1},
    {XK_d, Qt::Key_D, 2},
    {XK_f, Qt::Key_F, 3},
    {XK_h, Qt::Key_H, 4},
    {XK_g, Qt::Key_G, 5},
    {XK_z, Qt::Key_Z, 6},
    {XK_x, Qt::Key_X, 7},
    {XK_c, Qt::Key_C, 8},
    {XK_v, Qt::Key_V, 9},
    {XK_b, Qt::Key_B, 11},
    {XK_q, Qt::Key_Q, 12},
    {XK_w, Qt::Key_W, 13},
    {XK_e, Qt::Key_E, 14},
    {XK_r, Qt::Key_R, 15},
    {XK_y, Qt::Key_Y, 16},
    {XK_t, Qt::Key_T, 17},
    {XK_1, Qt::Key_1, 18},
    {XK_2, Qt::Key_2, 19},
    {XK_3, Qt::Key_3, 20},
    {XK_4, Qt::Key_4, 21},
    {XK_6, Qt::Key_6, 22},
    {XK_5, Qt::Key_5, 23},
    {XK_equal, Qt::Key_Equal, 24},
    {XK_9, Qt::Key_9, 25},
    {XK_7, Qt::Key_7, 26},
    {XK_minus, Qt::Key_Minus, 27},
    {XK_8, Qt::Key_8, 28},
    {XK_0, Qt::Key_0, 29},
    {XK_bracketright, Qt::Key_BracketRight, 30},
    {XK_o, Qt::Key_O, 31},
    {XK_u, Qt::Key_U, 32},
    {XK_bracketleft, Qt::Key_BracketLeft, 33},
    {XK_i, Qt::Key_I, 34},
    {XK_p, Qt::Key_P, 35},
    {XK_Return, Qt::Key_Return, 36},
    {XK_l, Qt::Key_L, 37},
    {XK_j, Qt::Key_J, 38},
    {XK_apostrophe, Qt::Key_Apostrophe, 39},
    {XK_k, Qt::Key_K, 40},
    {XK_semicolon, Qt::Key_Semicolon, 41},
    {XK_backslash, Qt::Key_Backslash, 42},
    {XK_comma, Qt::Key_Comma, 43},
    {XK_slash, Qt::Key_Slash, 44},
    {XK_n, Qt::Key_N, 45},
    {XK_m, Qt::Key_M, 46},
    {XK_period, Qt::Key_Period, 47},
    {XK_Tab, Qt::Key_Tab, 48},
    {XK_space, Qt::Key_Space, 49},
    {XK_grave, Qt::Key_QuoteLeft, 50},
    {XK_BackSpace, Qt::Key_Backspace, 51},
    {XK_Escape, Qt::Key_Escape, 53},
    {XK_KP_Enter, Qt::Key_Enter, 76},
    {XK_F5, Qt::Key_F5, 96},
    {XK_F6, Qt::Key_F6, 97},
    {XK_F7, Qt::Key_F7, 98},
    {XK_F3, Qt::Key_F3, 99},
    {XK_F8, Qt::Key_F8, 100},
    {XK_F9, Qt::Key_F9, 101},
    {XK_F11, Qt::Key_F11, 103},
    {XK_F10, Qt::Key_F10, 109},
    {XK_F12, Qt::Key_F12, 111},
    {XK_Home, Qt::Key_Home, 115},
    {XK_Prior, Qt::Key_PageUp, 116},
    {XK_Delete, Qt::Key_Delete, 117},
    {XK_F4, Qt::Key_F4, 118},
    {XK_End, Qt::Key_End, 119},
    {XK_F2, Qt::Key_F2, 120},
    {XK_Next, Qt::Key_PageDown, 121},
    {XK_F1, Qt::Key_F1, 122},
    {XK_Left, Qt::Key_Left, 123},
    {XK_Right, Qt::Key_Right, 124},
    {XK_Down, Qt::Key_Down, 125},
    {XK_Up, Qt::Key_Up, 126},
}};

template <typename Match> std::optional<std::uint32_t> find(Match match) {
    for (const auto& entry : entries) {
        if (match(entry))
            return entry.code;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint32_t> VirtualKeyCodes::fromKeysym(unsigned long keysym) {
    // An upper-case letter keysym names the same key.
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    return find([keysym](const Entry& entry) { return entry.keysym == keysym; });
}

std::optional<std::uint32_t> VirtualKeyCodes::fromX11KeyCode(Display* display,
                                                             unsigned int keycode) {
    if (!display || keycode < 8 || keycode > 255)
        return std::nullopt;
    const KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
    if (keysym == NoSymbol)
        return std::nullopt;
    return fromKeysym(keysym);
}

std::optional<std::uint32_t> VirtualKeyCodes::fromQtKey(int qtKey) {
    return find([qtKey](const Entry& entry) { return entry.qtKey == qtKey; });
}

bool VirtualKeyCodes::isModifierQtKey(int qtKey) {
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
