#pragma once

#include "models/HotkeyKey.h"

#include <bitset>
#include <vector>

// Xlib types, declared here so that users of this header need not include Xlib (whose macros
// clash with Qt).
typedef struct _XDisplay Display;

namespace quillory {

// Where a shortcut's key is on the keyboard as the current map lays it out: the keycodes a grab
// of it goes on. Used with the display held (inside its connection's run() or event handler).
class X11ShortcutKeycodes {
public:
    // Notes which keycodes the map just loaded as a whole (at the start, or by a switch of
    // layout) leaves empty.
    void noteLoadedMap(Display* display);

    // Every keycode that a capture reads as `key`, that is whose first symbol of the first group
    // names it (X11KeyMapping::key, which also knows the keypad's NumLock-off symbols). A symbol
    // can be on several keycodes, and the keycode XKeysymToKeycode() names for the key's symbol
    // need not be the key the user pressed: in the stock keymap KP_Decimal comes first on
    // keycode 129, while the keypad's "." key is keycode 91 (KP_Delete, KP_Decimal). A key found
    // on no keycode that way, whose symbol a layout has only on a shifted level, takes the
    // keycode the server names for it. Empty when the map has no key for it.
    std::vector<unsigned char> find(Display* display, HotkeyKey key) const;

private:
    // Keycodes that gave nothing in the map as last loaded whole. No key the user presses sends
    // one: when one gives a symbol later, it was lent for a moment to type a character the layout
    // lacks (by our key synthesiser, or by a tool such as xdotool), and a shortcut that went there
    // would be lost once it is given back.
    std::bitset<256> lentOnly_;
};

} // namespace quillory
