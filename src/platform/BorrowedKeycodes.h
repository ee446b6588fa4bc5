#pragma once

#include "platform/XkbKeymap.h"

#include <vector>

namespace quillory {

class X11EventConnection;

// Spare keycodes lent to keysyms that no key of the layout gives (Japanese, emoji, a Latin
// letter while a Cyrillic layout is locked). Each is given one group of the two-level alphabetic
// type with the keysym on both levels: Shift, Caps Lock and Shift Lock all give the keysym and
// none turns it into a capital, and a single group answers whatever group is locked, so the key
// types its character whatever state the keyboard is in.
//
// The change goes through XKB (a core remap would let the server choose the type from the
// keysym, and a lower-case letter would then follow Shift Lock to its capital). Called inside
// the connection's run(); not thread-safe on its own.
class BorrowedKeycodes {
public:
    enum class Outcome {
        Lent,
        NotEnough, // fewer spare keycodes than keysyms: nothing was lent
        Refused,   // the server refused the change (or is gone)
    };

    // Lends a spare keycode of `keymap` to each of `syms`.
    Outcome lend(Display* display, X11EventConnection& connection, int xkbOpcode,
                 const XkbKeymap& keymap, const std::vector<unsigned long>& syms);
    // Gives every lent keycode back (no keysym, no type of its own).
    void giveBack(Display* display, X11EventConnection& connection);

    bool empty() const { return lent_.empty(); }

private:
    std::vector<unsigned> lent_;
};

} // namespace quillory
