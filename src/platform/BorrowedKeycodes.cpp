#include "platform/BorrowedKeycodes.h"

#include "platform/X11EventConnection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <memory>

namespace quillory {

namespace {

struct FreeMap {
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};
using Map = std::unique_ptr<XkbDescRec, FreeMap>;

Map readMap(Display* display) {
    return Map(XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbExplicitComponentsMask,
                         XkbUseCoreKbd));
}

// Sends the symbols and the explicit components of one key as `xkb` now holds them.
bool sendKey(Display* display, XkbDescPtr xkb, unsigned keycode, XkbMapChangesRec& changes) {
    changes.changed |= XkbKeySymsMask | XkbExplicitComponentsMask;
    changes.first_key_sym = static_cast<KeyCode>(keycode);
    changes.num_key_syms = 1;
    changes.first_key_explicit = static_cast<KeyCode>(keycode);
    changes.num_key_explicit = 1;
    return XkbChangeMap(display, xkb, &changes) == True;
}

} // namespace

BorrowedKeycodes::Outcome BorrowedKeycodes::lend(Display* display, X11EventConnection& connection,
                                                 int xkbOpcode, const XkbKeymap& keymap,
                                                 const std::vector<unsigned long>& syms) {
    const std::vector<unsigned> spare = keymap.spareKeycodes();
    if (spare.size() < syms.size())
        return Outcome::NotEnough;
    const Map xkb = readMap(display);
    if (!xkb || !xkb->map || !xkb->server)
        return Outcome::Refused;
    bool sent = true;
    for (std::size_t i = 0; i < syms.size() && sent; ++i) {
        const unsigned code = spare[i];
        XkbMapChangesRec changes{};
        int types[XkbNumKbdGroups] = {XkbAlphabeticIndex};
        if (XkbChangeTypesOfKey(xkb.get(), static_cast<int>(code), 1, XkbGroup1Mask, types,
                                &changes) != Success) {
            sent = false;
            break;
        }
        KeySym* keysyms = XkbKeySymsPtr(xkb.get(), code);
        keysyms[0] = keysyms[1] = syms[i];
        // Explicit, so that no later core request gives it a type of the server's choosing.
        xkb->server->c_explicit[code] |= XkbExplicitKeyType1Mask;
        sent = sendKey(display, xkb.get(), code, changes);
        lent_.push_back(code);
    }
    const auto errors = connection.syncAndTakeErrors();
    const bool refused =
        !sent || connection.isLost() ||
        std::any_of(errors.begin(), errors.end(), [xkbOpcode](const X11EventConnection::Error& e) {
            return e.requestCode == xkbOpcode;
        });
    return refused ? Outcome::Refused : Outcome::Lent;
}

void BorrowedKeycodes::giveBack(Display* display, X11EventConnection& connection) {
    if (lent_.empty())
        return;
    const Map xkb = readMap(display);
    if (xkb && xkb->map && xkb->server) {
        for (const unsigned code : lent_) {
            XkbMapChangesRec changes{};
            int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
            if (XkbChangeTypesOfKey(xkb.get(), static_cast<int>(code), 0, XkbGroup1Mask, types,
                                    &changes) != Success)
                continue;
            xkb->server->c_explicit[code] = 0;
            sendKey(display, xkb.get(), code, changes);
        }
    }
    connection.syncAndTakeErrors();
    lent_.clear();
}

} // namespace quillory
