#pragma once

#include <optional>
#include <vector>

// Xlib types, declared here so that users of this header need not include Xlib (whose macros
// clash with Qt).
typedef struct _XDisplay Display;

namespace quillory {

// The keyboard map as the clients that receive our keys read it, through XKB: which keysym a
// press of a keycode gives in a given keyboard state. A client looks at the locked and latched
// modifiers and the locked group as much as at the keys held, so a key found in the first group
// with Shift alone gives another character with Caps Lock on, with a second layout locked, or
// under Shift Lock. This map answers for the state as it is.
//
// Plain data once read: tests build maps by hand.
class XkbKeymap {
public:
    // The modifier masks of the core protocol.
    static constexpr unsigned shiftMask = 1U << 0;
    static constexpr unsigned lockMask = 1U << 1;

    // How a key type picks a level from the modifiers.
    struct Type {
        struct Entry {
            unsigned mask = 0; // the modifiers (within the type's mask) that select it
            int level = 0;
            unsigned preserve = 0; // modifiers the entry leaves unconsumed
        };
        unsigned mask = 0;          // the modifiers the type looks at
        std::vector<Entry> entries; // active entries only
    };

    // What a group number beyond a key's groups becomes.
    enum class OutOfRange { Wrap, Clamp, Redirect };

    struct Key {
        std::vector<int> typeOfGroup;    // one type index per group; empty: the key gives nothing
        int width = 0;                   // keysyms per group
        std::vector<unsigned long> syms; // group after group, `width` each
        OutOfRange outOfRange = OutOfRange::Wrap;
        int redirectGroup = 0;
        unsigned modifiers = 0; // the modifier map: what pressing the key sets
        // Does something besides its keysyms and modifiers: actions (Neo's keys that set a
        // modifier without a keysym), a behaviour (a lock, a radio group), explicit components
        // or virtual modifiers. Such a key is never free to lend, whatever keysyms it has.
        bool bound = false;
    };

    // What a client combines a key press with.
    struct State {
        unsigned mods = 0; // the lookup modifiers: held, latched and locked
        int group = 0;     // the effective group
        bool operator==(const State&) const = default;
    };

    struct Stroke {
        unsigned keycode = 0;
        bool shift = false; // pressed together with a Shift key
    };

    unsigned minKeycode = 8;
    std::vector<Key> keys; // keys[keycode - minKeycode]
    std::vector<Type> types;

    // The map of the core keyboard; none when the server does not answer (gone, or no XKB).
    static std::optional<XkbKeymap> read(Display* display);

    // The keysym a press of `keycode` gives in `state`. NoSymbol (0) also when clients may read
    // the press differently: Caps Lock that the key's type leaves unconsumed turns a letter to its
    // capital in one toolkit and may not in another.
    unsigned long symbolAt(unsigned keycode, State state) const;

    // The key that gives `sym` in `state`, alone or else with Shift added; lower keycodes first.
    // Modifier keys are never chosen (pressing one changes the state). None when no key gives it
    // in this state.
    std::optional<Stroke> strokeFor(unsigned long sym, State state) const;

    // What pressing `keycode` sets (its modifier map); 0 for a keycode the map does not have.
    unsigned modifiersOf(unsigned keycode) const;

    // A key that sets Shift and gives Shift_L or Shift_R in `state`, the left one first.
    std::optional<unsigned> shiftKey(State state) const;

    // The key whose first group gives `sym` at its first level, or else at its second: what
    // a shortcut is read by whatever the layout (Control, the V of the paste chord).
    std::optional<Stroke> keyInFirstGroup(unsigned long sym) const;

    // Keycodes with nothing on them (no keysym, no modifier, nothing `bound`), highest first.
    std::vector<unsigned> spareKeycodes() const;

private:
    const Key* key(unsigned keycode) const;
};

} // namespace quillory
