#pragma once

#include "platform/LentKeycodeMarks.h"
#include "platform/XkbKeymap.h"

#include <functional>
#include <map>
#include <utility>
#include <vector>

// Xlib types, declared here so that users of this header need not include Xlib (whose macros
// clash with Qt).
typedef struct _XDisplay Display;

namespace quillory {

class X11EventConnection;

// Spare keycodes lent to keysyms that no key of the layout gives (Japanese, emoji, a Latin
// letter while a Cyrillic layout is locked). Each is given one group of the two-level alphabetic
// type with the keysym on both levels: Shift, Caps Lock and Shift Lock all give the keysym and
// none turns it into a capital, and a single group answers whatever group is locked, so the key
// types its character whatever state the keyboard is in. Given back, a key is made again exactly
// what it was.
//
// Only a key with nothing on it is lent: no keysym, no action, no behaviour, no modifier. Every
// change reads the whole map first (XKB resizes a key's actions with its type, and a map read
// without them has none to resize), and checks each key against it: a key someone else has
// changed since is neither lent nor given back. Every lent key is marked on the server
// (LentKeycodeMarks) before it changes, so that a later start can give it back should this run
// never do so.
//
// The change goes through XKB (a core remap would let the server choose the type from the
// keysym, and a lower-case letter would then follow Shift Lock to its capital). Called inside
// the connection's run(); not thread-safe on its own.
class BorrowedKeycodes {
public:
    // A keycode and the keysym it is to give; keysym 0 gives the keycode back.
    using Assignment = std::pair<unsigned, unsigned long>;

    enum class Outcome {
        Changed,
        // A key was no longer as the caller saw it (someone else changed the map meanwhile), or
        // the server refused the change (or is gone): nothing was changed.
        Refused,
    };

    // Makes every change of `assignments` in one change of the map: every client (a window
    // manager regrabbing its bindings, say) handles each change of the map, however small. A
    // keycode to lend is a spare one or one lent already.
    Outcome change(Display* display, X11EventConnection& connection, int xkbOpcode,
                   const std::vector<Assignment>& assignments);
    // Gives every lent keycode back.
    void giveBackAll(Display* display, X11EventConnection& connection, int xkbOpcode);
    // Forgets the keys that no longer give what they were lent in `keymap`: another layout was
    // loaded, or another client changed them. They are not ours to give back any more.
    void forgetChanged(Display* display, const XkbKeymap& keymap);

    // Keycode to the keysym it is lent.
    std::map<unsigned, unsigned long> lent() const;
    bool empty() const { return lent_.empty(); }

    // Gives back the keys that the runs for which `gone` holds left lent on this display, where
    // they are still as those runs left them, and takes their marks out of the record.
    static void reclaim(Display* display, X11EventConnection& connection,
                        const std::function<bool(const LentKeycodeMarks::Owner&)>& gone);

private:
    struct Loan {
        unsigned long keysym = 0;
        LentKeycodeMarks::Shape before;
    };
    std::map<unsigned, Loan> lent_;
};

} // namespace quillory
