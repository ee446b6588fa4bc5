// Which key types a keysym in a given keyboard state, on a small map built like the server's
// (the canonical key types, two layouts, a keypad key): what a client reads from a press with
// Caps Lock, Shift Lock, NumLock or a second layout locked.
#include "platform/XkbKeymap.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using quillory::XkbKeymap;
using State = XkbKeymap::State;
using Stroke = XkbKeymap::Stroke;

namespace {

// Core modifier masks used in the states and key types below.
constexpr unsigned shift = XkbKeymap::shiftMask;
constexpr unsigned lock = XkbKeymap::lockMask;
constexpr unsigned numLock = 1U << 4;    // Mod2
constexpr unsigned levelThree = 1U << 7; // Mod5

// Indices into map.types in the order testMap fills it, so a key's typeOfGroup entries name one of
// these.
enum Type { OneLevel, TwoLevel, Alphabetic, Keypad };

// spareHigh is never passed to set, so its key keeps the default empty entry.
constexpr unsigned one = 10, a = 38, s = 39, eacute = 40, space = 65, shiftL = 50, shiftR = 62,
                   capsLock = 66, keypad1 = 87, clamped = 100, redirected = 101, spareLow = 120,
                   spareHigh = 121;

// Builds a map for keycodes 8 to 207 (200 keys from minKeycode 8); only the keys set below carry
// symbols.
XkbKeymap testMap() {
    XkbKeymap map;
    map.minKeycode = 8;
    // Each type is a mask of the modifiers it looks at and entries that pick a level: OneLevel
    // ignores everything, TwoLevel moves to level 1 on Shift, Alphabetic on Shift or Lock, Keypad
    // on Shift or NumLock.
    map.types = {
        {0, {}},
        {shift, {{shift, 1, 0}}},
        {shift | lock, {{shift, 1, 0}, {lock, 1, 0}}},
        {shift | numLock, {{shift, 1, 0}, {numLock, 1, 0}}},
    };
    map.keys.resize(200);
    const auto set = [&map](unsigned code, std::vector<int> types, std::vector<unsigned long> syms,
                            unsigned modifiers = 0) {
        // Keys are stored from minKeycode, so keycode 38 sits at index 30.
        XkbKeymap::Key& key = map.keys[code - map.minKeycode];
        key.typeOfGroup = std::move(types);
        // Width is the number of levels in each group. The a key's four symbols over two groups
        // give width 2: group 0 holds a and A, and group 1 holds the Cyrillic pair.
        key.width = static_cast<int>(syms.size() / key.typeOfGroup.size());
        key.syms = std::move(syms);
        key.modifiers = modifiers;
    };
    set(one, {TwoLevel}, {XK_1, XK_exclam});
    // The second layout is Cyrillic on the letter keys.
    set(a, {Alphabetic, Alphabetic}, {XK_a, XK_A, XK_Cyrillic_ef, XK_Cyrillic_EF});
    set(s, {Alphabetic}, {XK_s, XK_S});
    // A letter on a plain two-level key: Caps Lock is left to the client.
    set(eacute, {TwoLevel}, {XK_eacute, XK_Eacute});
    set(space, {OneLevel}, {XK_space});
    set(shiftL, {OneLevel}, {XK_Shift_L}, shift);
    set(shiftR, {OneLevel}, {XK_Shift_R}, shift);
    set(capsLock, {OneLevel}, {XK_Caps_Lock}, lock);
    set(keypad1, {Keypad}, {XK_KP_End, XK_KP_1});
    set(clamped, {OneLevel, OneLevel}, {XK_q, XK_w});
    // Clamp makes a group beyond the key's two read its last group, so group 3 gives XK_w.
    map.keys[clamped - map.minKeycode].outOfRange = XkbKeymap::OutOfRange::Clamp;
    set(redirected, {OneLevel, OneLevel}, {XK_x, XK_y});
    // Redirect sends an out-of-range group to redirectGroup, set here to 1, so group 3 gives XK_y.
    map.keys[redirected - map.minKeycode].outOfRange = XkbKeymap::OutOfRange::Redirect;
    map.keys[redirected - map.minKeycode].redirectGroup = 1;
    set(spareLow, {OneLevel}, {NoSymbol});
    return map;
}

// Expected-stroke helpers: the keycode, and whether Shift must be held.
std::optional<Stroke> plain(unsigned code) {
    return Stroke{code, false};
}
std::optional<Stroke> shifted(unsigned code) {
    return Stroke{code, true};
}

TEST(XkbKeymap, FindsTheKeyThatGivesAKeysymInTheKeyboardsState) {
    struct Case {
        const char* name;
        State state;
        unsigned long sym;
        std::optional<Stroke> stroke;
    };
    // Each state is the locked modifiers followed by the locked group. A key that neither clamps
    // nor redirects wraps: with group 3 on the two-group a key, 3 mod 2 is 1, which gives
    // XK_Cyrillic_ef.
    const std::vector<Case> cases = {
        {"a letter, nothing locked", {0, 0}, XK_a, plain(a)},
        {"its capital takes Shift", {0, 0}, XK_A, shifted(a)},
        {"a symbol on the Shift level", {0, 0}, XK_exclam, shifted(one)},
        {"Caps Lock: the letter itself takes Shift", {lock, 0}, XK_a, shifted(a)},
        {"Caps Lock: the capital takes none", {lock, 0}, XK_A, plain(a)},
        {"Caps Lock leaves digits alone", {lock, 0}, XK_1, plain(one)},
        {"Caps Lock on a key that leaves it to the client: no key is certain",
         {lock, 0},
         XK_eacute,
         std::nullopt},
        {"... but its capital, with Shift, is a capital either way",
         {lock, 0},
         XK_Eacute,
         shifted(eacute)},
        {"Shift Lock: a small letter has no key", {shift, 0}, XK_a, std::nullopt},
        {"Shift Lock: the capital needs nothing more", {shift, 0}, XK_A, plain(a)},
        {"Shift Lock: a digit has no key", {shift, 0}, XK_1, std::nullopt},
        {"Shift Lock: its symbol needs nothing more", {shift, 0}, XK_exclam, plain(one)},
        {"Caps Lock and Shift Lock together give the small letter",
         {shift | lock, 0},
         XK_a,
         plain(a)},
        {"second layout locked: its letter", {0, 1}, XK_Cyrillic_ef, plain(a)},
        {"second layout locked: the first layout's letter has no key", {0, 1}, XK_a, std::nullopt},
        {"second layout locked: a key of one layout answers any group", {0, 1}, XK_s, plain(s)},
        {"second layout locked: space", {0, 1}, XK_space, plain(space)},
        {"a modifier that no type looks at changes nothing", {levelThree, 0}, XK_A, shifted(a)},
        {"NumLock on: the keypad gives its digit", {numLock, 0}, XK_KP_1, plain(keypad1)},
        {"NumLock off: the digit takes Shift", {0, 0}, XK_KP_1, shifted(keypad1)},
        {"a group beyond a clamped key's groups reads its last", {0, 3}, XK_w, plain(clamped)},
        {"a group beyond a redirecting key's groups reads the one named",
         {0, 3},
         XK_y,
         plain(redirected)},
        {"a group beyond a wrapping key's groups wraps", {0, 3}, XK_Cyrillic_ef, plain(a)},
        {"a modifier key is never chosen", {0, 0}, XK_Shift_L, std::nullopt},
        {"NoSymbol is never typed", {0, 0}, NoSymbol, std::nullopt},
    };
    const XkbKeymap map = testMap();
    for (const Case& c : cases) {
        const auto stroke = map.strokeFor(c.sym, c.state);
        // ASSERT ends the test at the first mismatch, so the stroke fields are read only when both
        // sides have one.
        ASSERT_EQ(stroke.has_value(), c.stroke.has_value()) << c.name;
        if (stroke) {
            EXPECT_EQ(stroke->keycode, c.stroke->keycode) << c.name;
            EXPECT_EQ(stroke->shift, c.stroke->shift) << c.name;
        }
    }
}

TEST(XkbKeymap, FindsTheShiftKeyTheShortcutKeysAndTheSpareKeycodes) {
    XkbKeymap map = testMap();
    EXPECT_EQ(map.shiftKey({0, 0}), shiftL);
    EXPECT_EQ(map.shiftKey({lock, 1}), shiftL) << "a one-level key answers any group and lock";
    // With its modifier cleared, Shift_L is a keysym only, so the search falls through to Shift_R
    // at 62.
    map.keys[shiftL - map.minKeycode].modifiers = 0;
    EXPECT_EQ(map.shiftKey({0, 0}), shiftR) << "a Shift_L that sets no Shift does not count";

    // Shortcuts are read in the first layout whatever is locked.
    const auto v = map.keyInFirstGroup(XK_a);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->keycode, a);
    EXPECT_FALSE(v->shift);
    EXPECT_FALSE(map.keyInFirstGroup(XK_Cyrillic_ef));
    EXPECT_TRUE(map.keyInFirstGroup(XK_A)->shift);

    // Spare keycodes are those whose key gives no symbol; the loop below shows that a bound key or
    // one that sets a modifier is not spare.
    const std::vector<unsigned> spare = map.spareKeycodes();
    ASSERT_GE(spare.size(), 2U);
    EXPECT_GT(spare.front(), spare.back()) << "highest first";
    EXPECT_NE(std::find(spare.begin(), spare.end(), spareLow), spare.end())
        << "a key of NoSymbol only is spare";
    EXPECT_NE(std::find(spare.begin(), spare.end(), spareHigh), spare.end());
    EXPECT_EQ(std::find(spare.begin(), spare.end(), a), spare.end());

    // A key of NoSymbol only that does something else is in use: Neo's modifier keys have an
    // action and no keysym.
    for (const char* what : {"bound", "modifier"}) {
        // A fresh map each round, so the bound change does not carry over into the modifier round.
        XkbKeymap changed = testMap();
        XkbKeymap::Key& key = changed.keys[spareLow - changed.minKeycode];
        if (std::string(what) == "bound")
            key.bound = true;
        else
            key.modifiers = numLock;
        const std::vector<unsigned> free = changed.spareKeycodes();
        EXPECT_EQ(std::find(free.begin(), free.end(), spareLow), free.end()) << what;
        EXPECT_NE(std::find(free.begin(), free.end(), spareHigh), free.end()) << what;
    }
}

TEST(XkbKeymap, ReadsWhatAKeyGivesAsAClientWould) {
    const XkbKeymap map = testMap();
    // Lock moves the Alphabetic key to level 1, and Shift with Lock matches no entry of the type,
    // so the key falls back to level 0.
    EXPECT_EQ(map.symbolAt(a, {lock, 0}), XK_A);
    EXPECT_EQ(map.symbolAt(a, {shift | lock, 0}), XK_a);
    // space has one level and one group, so any modifiers and a lock on group 1 still read its
    // only symbol.
    EXPECT_EQ(map.symbolAt(space, {lock | shift, 1}), XK_space);
    EXPECT_EQ(map.symbolAt(eacute, {lock, 0}), NoSymbol) << "toolkits read it differently";
    EXPECT_EQ(map.symbolAt(spareHigh, {0, 0}), NoSymbol);
    // Keycode 5 lies below minKeycode 8, and 400 lies past the 200 stored keys; both read as
    // NoSymbol.
    EXPECT_EQ(map.symbolAt(5, {0, 0}), NoSymbol) << "below the first keycode";
    EXPECT_EQ(map.symbolAt(400, {0, 0}), NoSymbol) << "beyond the last";
}

} // namespace
