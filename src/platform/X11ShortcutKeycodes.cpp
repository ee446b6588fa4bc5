/*
 * Finds the keycodes that a shortcut's key sits on in the current map, leaving out keycodes that
 * the last wholly loaded map left empty. noteLoadedMap() records those empty keycodes and is meant
 * to run on each full map load, before find() consults them.
 */
#include "platform/X11ShortcutKeycodes.h"

#include "platform/X11KeyMapping.h"
#include "platform/XkbKeymap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace quillory {

void X11ShortcutKeycodes::noteLoadedMap(Display* display) {
    // Clearing comes first, so a failed read of the map leaves no keycode excluded.
    lentOnly_.reset();
    const auto keymap = XkbKeymap::read(display);
    if (!keymap)
        return;
    for (const unsigned keycode : keymap->spareKeycodes()) {
        // The bitset holds only 256 keycodes, so any higher spare keycode is not recorded.
        if (keycode < lentOnly_.size())
            lentOnly_.set(keycode);
    }
}

std::vector<unsigned char> X11ShortcutKeycodes::find(Display* display, HotkeyKey key) const {
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    std::vector<KeyCode> keycodes;
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        const KeySym first = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
        if (first != NoSymbol && X11KeyMapping::key(first) == key)
            keycodes.push_back(static_cast<KeyCode>(keycode));
    }
    // The fallback keycode goes through the same lent-keycode filter below, so it too can end up
    // removed.
    if (keycodes.empty()) {
        const KeyCode keycode = XKeysymToKeycode(display, X11KeyMapping::keysym(key));
        if (keycode != 0)
            keycodes.push_back(keycode);
    }
    std::erase_if(keycodes, [this](KeyCode keycode) { return lentOnly_.test(keycode); });
    return keycodes;
}

} // namespace quillory
