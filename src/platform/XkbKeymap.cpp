/*
 * Copies the server's XKB keyboard description into plain vectors, then answers lookups from that
 * copy alone, with no further server calls. read fills the key types (active entries only) and,
 * per keycode, its groups, keysyms, out-of-range rule, modifier map and a `bound` flag. symbolAt
 * resolves a keycode and state to a keysym the way a client would. strokeFor and shiftKey search
 * the keys through symbolAt. keyInFirstGroup and spareKeycodes read the stored keysyms directly.
 */
#include "platform/XkbKeymap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <memory>

namespace quillory {

namespace {

// Deleter that frees the whole description with XkbFreeKeyboard on every return from read, the
// early nullopt included.
struct FreeMap {
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};

// Only the clamp and redirect actions are told apart; any other value becomes Wrap.
XkbKeymap::OutOfRange outOfRange(unsigned char groupInfo) {
    switch (XkbOutOfRangeGroupAction(groupInfo)) {
    case XkbClampIntoRange:
        return XkbKeymap::OutOfRange::Clamp;
    case XkbRedirectIntoRange:
        return XkbKeymap::OutOfRange::Redirect;
    default:
        return XkbKeymap::OutOfRange::Wrap;
    }
}

} // namespace

std::optional<XkbKeymap> XkbKeymap::read(Display* display) {
    const std::unique_ptr<XkbDescRec, FreeMap> xkb(
        XkbGetMap(display, XkbAllMapComponentsMask, XkbUseCoreKbd));
    // Without any of these parts no key can be resolved, so no map is returned rather than a
    // partial one.
    if (!xkb || !xkb->map || !xkb->map->types || !xkb->map->key_sym_map || !xkb->server)
        return std::nullopt;
    XkbKeymap keymap;
    keymap.minKeycode = xkb->min_key_code;
    for (int t = 0; t < xkb->map->num_types; ++t) {
        const XkbKeyTypeRec& source = xkb->map->types[t];
        Type type;
        type.mask = source.mods.mask;
        for (int e = 0; e < source.map_count; ++e) {
            const XkbKTMapEntryRec& entry = source.map[e];
            // Inactive entries are dropped so symbolAt can never select them; a type without a
            // preserve list leaves 0, so the entry consumes the type's whole mask.
            if (entry.active)
                type.entries.push_back(
                    {entry.mods.mask, entry.level, source.preserve ? source.preserve[e].mask : 0U});
        }
        keymap.types.push_back(std::move(type));
    }
    // Keys are pushed from min_key_code upward with none skipped, so keys[i] is keycode minKeycode
    // + i, which key() and every scan rely on.
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        Key key;
        const int groups = XkbKeyNumGroups(xkb.get(), code);
        key.width = XkbKeyGroupsWidth(xkb.get(), code);
        for (int g = 0; g < groups; ++g) {
            key.typeOfGroup.push_back(XkbKeyKeyTypeIndex(xkb.get(), code, g));
            for (int level = 0; level < key.width; ++level)
                key.syms.push_back(XkbKeySymEntry(xkb.get(), code, level, g));
        }
        const unsigned char info = XkbKeyGroupInfo(xkb.get(), code);
        key.outOfRange = outOfRange(info);
        key.redirectGroup = XkbOutOfRangeGroupNumber(info);
        key.modifiers = xkb->map->modmap ? xkb->map->modmap[code] : 0U;
        const XkbServerMapRec& server = *xkb->server;
        key.bound = (server.key_acts && server.key_acts[code] != 0) ||
                    (server.behaviors && server.behaviors[code].type != XkbKB_Default) ||
                    (server.c_explicit && server.c_explicit[code] != 0) ||
                    (server.vmodmap && server.vmodmap[code] != 0);
        keymap.keys.push_back(std::move(key));
    }
    return keymap;
}

const XkbKeymap::Key* XkbKeymap::key(unsigned keycode) const {
    // The subtraction runs only once keycode >= minKeycode, so it cannot wrap; with minKeycode 8
    // and 100 keys, keycode 108 gives index 100 and returns nullptr.
    if (keycode < minKeycode || keycode - minKeycode >= keys.size())
        return nullptr;
    return &keys[keycode - minKeycode];
}

unsigned long XkbKeymap::symbolAt(unsigned keycode, State state) const {
    const Key* k = key(keycode);
    if (!k || k->typeOfGroup.empty() || k->width <= 0)
        return NoSymbol;
    const int groups = static_cast<int>(k->typeOfGroup.size());
    // A negative group counts as 0. With 2 groups and group 3: Wrap gives 1, Clamp gives 1,
    // Redirect gives redirectGroup when it is below 2, else 0.
    int group = state.group < 0 ? 0 : state.group;
    if (group >= groups) {
        switch (k->outOfRange) {
        case OutOfRange::Wrap:
            group %= groups;
            break;
        case OutOfRange::Clamp:
            group = groups - 1;
            break;
        case OutOfRange::Redirect:
            group = k->redirectGroup < groups ? k->redirectGroup : 0;
            break;
        }
    }
    const int typeIndex = k->typeOfGroup[static_cast<std::size_t>(group)];
    if (typeIndex < 0 || static_cast<std::size_t>(typeIndex) >= types.size())
        return NoSymbol;
    const Type& type = types[static_cast<std::size_t>(typeIndex)];
    const unsigned relevant = state.mods & type.mask;
    int level = 0;
    unsigned preserve = 0;
    // The first entry whose mask equals the relevant modifiers wins; with none, level 0 and
    // nothing preserved. Example: type mask Shift|Lock, state Shift|Mod2 gives relevant Shift,
    // which picks the Shift entry.
    for (const Type::Entry& entry : type.entries) {
        if (entry.mask == relevant) {
            level = entry.level;
            preserve = entry.preserve;
            break;
        }
    }
    if (level < 0 || level >= k->width)
        return NoSymbol;
    const unsigned long sym = k->syms[static_cast<std::size_t>(group * k->width + level)];
    // Lock the type does not consume asks the client for a capital. Toolkits differ on whether
    // they give one, so only a keysym that has no other capital is certain.
    const unsigned consumed = type.mask & ~preserve;
    // Example: Lock on, type mask Shift only, so Lock is unconsumed; 'a' has capital 'A', which
    // differs, so NoSymbol; '1' is its own capital and is returned.
    if ((state.mods & lockMask) && !(consumed & lockMask)) {
        KeySym lower = NoSymbol;
        KeySym upper = NoSymbol;
        XConvertCase(sym, &lower, &upper);
        if (upper != sym)
            return NoSymbol;
    }
    return sym;
}

unsigned XkbKeymap::modifiersOf(unsigned keycode) const {
    const Key* k = key(keycode);
    return k ? k->modifiers : 0U;
}

std::optional<XkbKeymap::Stroke> XkbKeymap::strokeFor(unsigned long sym, State state) const {
    if (sym == NoSymbol)
        return std::nullopt;
    // The plain press is tried on every key before any Shift press; when Shift is already in the
    // state the second pass would repeat the first, so it stops.
    for (const bool shift : {false, true}) {
        if (shift && (state.mods & shiftMask))
            break;
        const State pressed{shift ? state.mods | shiftMask : state.mods, state.group};
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto code = static_cast<unsigned>(minKeycode + i);
            if (keys[i].modifiers == 0 && symbolAt(code, pressed) == sym)
                return Stroke{code, shift};
        }
    }
    return std::nullopt;
}

std::optional<unsigned> XkbKeymap::shiftKey(State state) const {
    // Shift_L is sought on all keys before Shift_R, so a left Shift at a higher keycode still
    // wins.
    for (const KeySym wanted : {XK_Shift_L, XK_Shift_R}) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto code = static_cast<unsigned>(minKeycode + i);
            // Its first level, whatever the modifiers: a Shift key gives Shift_L under Shift.
            if ((keys[i].modifiers & shiftMask) && symbolAt(code, {0, state.group}) == wanted)
                return code;
        }
    }
    return std::nullopt;
}

std::optional<XkbKeymap::Stroke> XkbKeymap::keyInFirstGroup(unsigned long sym) const {
    // Level 0 on every key before level 1 on any. syms[level] is in the first group because group
    // 0 starts at index 0; level 1 is reported as a Shift stroke.
    for (int level = 0; level < 2; ++level) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const Key& k = keys[i];
            if (!k.typeOfGroup.empty() && level < k.width &&
                k.syms[static_cast<std::size_t>(level)] == sym)
                return Stroke{static_cast<unsigned>(minKeycode + i), level == 1};
        }
    }
    return std::nullopt;
}

std::vector<unsigned> XkbKeymap::spareKeycodes() const {
    std::vector<unsigned> spare;
    // Walks backward so the list comes out highest keycode first.
    for (std::size_t i = keys.size(); i-- > 0;) {
        bool empty = !keys[i].bound && keys[i].modifiers == 0;
        for (const unsigned long sym : keys[i].syms)
            empty = empty && sym == NoSymbol;
        if (empty)
            spare.push_back(static_cast<unsigned>(minKeycode + i));
    }
    return spare;
}

} // namespace quillory
