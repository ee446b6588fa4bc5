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

// Sends the symbols and the explicit components of the keys from `first` to `last` as `xkb` now
// holds them, in one request: every client (a window manager regrabbing its bindings, say)
// handles each change of the map, however small, so a text's keys go out together.
bool sendKeys(Display* display, XkbDescPtr xkb, unsigned first, unsigned last,
              XkbMapChangesRec& changes) {
    changes.changed |= XkbKeySymsMask | XkbExplicitComponentsMask;
    changes.first_key_sym = static_cast<KeyCode>(first);
    changes.num_key_syms = static_cast<unsigned char>(last - first + 1);
    changes.first_key_explicit = static_cast<KeyCode>(first);
    changes.num_key_explicit = static_cast<unsigned char>(last - first + 1);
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
    if (syms.empty())
        return Outcome::Lent;
    XkbMapChangesRec changes{};
    bool sent = true;
    for (std::size_t i = 0; i < syms.size(); ++i) {
        const unsigned code = spare[i];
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
        lent_.push_back(code);
    }
    if (sent) {
        const auto [first, last] = std::minmax_element(spare.begin(), spare.begin() + syms.size());
        sent = sendKeys(display, xkb.get(), *first, *last, changes);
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
        // A key that cannot be changed here goes out as it is, still lent.
        XkbMapChangesRec changes{};
        for (const unsigned code : lent_) {
            int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
            if (XkbChangeTypesOfKey(xkb.get(), static_cast<int>(code), 0, XkbGroup1Mask, types,
                                    &changes) == Success)
                xkb->server->c_explicit[code] = 0;
        }
        const auto [first, last] = std::minmax_element(lent_.begin(), lent_.end());
        sendKeys(display, xkb.get(), *first, *last, changes);
    }
    connection.syncAndTakeErrors();
    lent_.clear();
}

} // namespace quillory
