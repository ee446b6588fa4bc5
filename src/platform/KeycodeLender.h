#pragma once

#include "platform/BorrowedKeycodes.h"
#include "platform/KeySynthesizer.h"
#include "platform/X11ReadReceipts.h"
#include "platform/XkbKeymap.h"

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace quillory {

class X11EventConnection;

// Which character gets which spare keycode, and when a lent keycode may mean something else.
//
// A client handles a change of the keyboard map by reading the map as it is when it gets round
// to it, not as it was when the change was made. A keycode lent again to another character
// before the window that got its earlier keys has read them would turn those keys into the new
// character, or into nothing. So a lent keycode keeps its meaning until every key sent through it
// has been read: the window says so when it answers a ping sent after them (X11ReadReceipts); a
// window that takes no part in pings is given `unansweredReuseDelay` after its last key, which is
// all that can be done for it. Until then the character that needs the keycode waits
// (AwaitingRead, or Busy for the time), unless the window has left a ping unanswered for
// `answerPatience` (NotRead).
//
// There are rarely more than a couple of dozen spare keycodes, so a text with more characters
// that no key gives lends them in turns: the whole text is known beforehand (plan()), and each
// turn lends, in one change of the map, as many of the next such characters as there are free
// keycodes, taking those whose characters come back last (or never).
//
// Inside the connection's run() or its event handler; not thread-safe on its own.
class KeycodeLender {
public:
    using Clock = std::chrono::steady_clock;
    using Result = KeySynthesizer::Result;
    using Target = KeySynthesizer::Target;

    static constexpr auto unansweredReuseDelay = std::chrono::milliseconds(2000);
    // A window answers once it has handled what came before the ping: on a loaded machine a
    // slow program is seconds behind its keys.
    static constexpr auto answerPatience = std::chrono::seconds(10);

    explicit KeycodeLender(X11EventConnection& connection)
        : connection_(connection) {}

    void start(Display* display, int xkbOpcode);

    // The keysyms of the text about to be typed, in order.
    void plan(std::vector<unsigned long> keysyms);
    // The keys of `keysyms` went out: the text goes on after them.
    void advance(const std::vector<unsigned long>& keysyms);

    // Makes every keysym of `keysyms` typable in `state`, lending keycodes to those no key gives
    // (and, in the same change, to what the plan needs next, as far as free keycodes allow);
    // `keymap` is read again and `changed` set after a change. Nothing when they are typable now.
    // With no keysyms, only lends ahead.
    std::optional<Result> provide(Display* display, std::optional<XkbKeymap>& keymap,
                                  const std::vector<unsigned long>& keysyms, XkbKeymap::State state,
                                  bool& changed);

    // The keys of a character went to `target` through these keycodes (the lent ones count).
    void sent(const std::vector<unsigned>& keycodes, Target target);

    // An event of the connection: the answer to a ping, a window destroyed.
    void handleEvent(const XEvent& event);

    // Pings every window that has not yet been seen to read its keys.
    void askForReceipts(Display* display);
    // Whether every lent keycode may be given back now: its keys have been read, or, for a window
    // that takes no part in pings or has not answered, `latest` has passed since its last key.
    bool allFree(Clock::duration latest) const;
    // When the last key went out through a lent keycode.
    Clock::time_point lastKeyAt() const;

    bool empty() const { return borrowed_.empty(); }
    void giveBackAll(Display* display);

private:
    struct Use {
        Target target = KeySynthesizer::anywhere;
        unsigned long key = 0; // the number of the key sent through it last
        Clock::time_point at;
    };
    struct Window {
        unsigned long lastKey = 0;
        unsigned long readUpTo = 0; // every key up to this number has been read
        std::optional<X11ReadReceipts::Token> asked;
        unsigned long askedAfter = 0; // the last key sent before the ping
        unsigned long askSerial = 0;  // the request that sent it
        Clock::time_point askedAt;
        bool answers = true; // until a ping could not be sent
    };

    // What a character that needs a keycode none of which is free waits for.
    Result waitFor(Clock::time_point now) const;
    // Whether `code` may take another meaning now. `unansweredDelay`: the time after its last key
    // that frees it in a window that takes no part in pings.
    bool free(unsigned code, Clock::time_point now, Clock::duration unansweredDelay) const;
    // The distinct keysyms to lend keycodes to, most urgent first: `missing`, then what the plan
    // needs from here, up to `limit` in all. A keysym a layout key gives in `state` needs none.
    std::vector<unsigned long> wanted(const XkbKeymap& keymap, XkbKeymap::State state,
                                      const std::vector<unsigned long>& missing,
                                      std::size_t limit) const;

    X11EventConnection& connection_;
    int xkbOpcode_ = 0;
    BorrowedKeycodes borrowed_;
    X11ReadReceipts receipts_;
    std::vector<unsigned long> plan_;
    std::size_t cursor_ = 0;
    unsigned long keys_ = 0;
    std::map<unsigned, Use> uses_;
    std::map<Target, Window> windows_;
};

} // namespace quillory
