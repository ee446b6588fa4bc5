#pragma once

#include <cstdint>
#include <optional>

using Display = struct _XDisplay;

namespace quillory {

// The stored key code (the settings numbering: 0 is A, 49 is Space, 53 is Escape) of a key of a
// PC keyboard: every key HotkeyKeyTable knows, found through the X keysym of the key's first level
// or, for key events without an X keycode, through the Qt key. Keys without a code give none.
class VirtualKeyCodes {
public:
    // From an X keysym of the unshifted level (XK_a, XK_1, XK_Tab, XK_KP_Home, ...).
    static std::optional<std::uint32_t> fromKeysym(unsigned long keysym);
    // From an X keycode, through its unshifted symbol in the first group of the current
    // keyboard map (Shift+1 is still the 1 key).
    static std::optional<std::uint32_t> fromX11KeyCode(Display* display, unsigned int keycode);
    // From a Qt::Key value, for key events that carry no X keycode; `keypad` when the event
    // came from the numeric keypad (Qt::KeypadModifier).
    static std::optional<std::uint32_t> fromQtKey(int qtKey, bool keypad = false);
    // Whether the Qt key is a modifier key (Shift, Ctrl, Alt, Super, Caps Lock, ...).
    static bool isModifierQtKey(int qtKey);
};

} // namespace quillory
