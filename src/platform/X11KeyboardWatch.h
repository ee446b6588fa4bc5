#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/KeyboardGrabTracker.h"
#include "platform/XkbKeymap.h"

#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

typedef union _XEvent XEvent;

namespace quillory {

class X11EventConnection;

// What the key synthesiser knows of the keyboard and the focus, on its own connection: the look
// right before each key, and what the server's events tell afterwards about the time between that
// look and the key (KeyPressCheck).
//
// It follows the focused window's focus events (KeyboardGrabTracker), which tell who holds the
// keyboard without taking it, and whether a key just sent was taken by a grab that began before
// the server handled it; the keyboard's state and map changes; and the raw key presses of every
// keyboard (XInput 2), which tell the user's own typing (any device but the XTest ones, which
// carry synthesised keys, ours and other programs') from ours.
//
// Inside the connection's run() or its event handler.
class X11KeyboardWatch {
public:
    using Result = KeySynthesizer::Result;
    using Target = KeySynthesizer::Target;

    // What the keyboard looked like right before a key. The focus is read first, then the map,
    // and the state last, so that the state is as fresh as it can be.
    struct Look {
        unsigned long focusSerial = 0; // the first request that read the focus
        unsigned long mapSerial = 0;   // the request that read the map
        unsigned long serial = 0;      // the request that read the state
        XkbKeymap keymap;
        XkbKeymap::State state;
        bool modifierDown = false; // held, or latched
        Target focus = KeySynthesizer::anywhere;
    };
    // The serials of the first and the last press a send made.
    struct Presses {
        unsigned long first = 0;
        unsigned long last = 0;
    };
    using Send = std::function<Presses(Display*)>;

    explicit X11KeyboardWatch(X11EventConnection& connection);
    ~X11KeyboardWatch();

    // Selects the events and asks once who holds the keyboard. False without XKB, without which
    // the keyboard's locks and layouts cannot be read.
    bool start(Display* display);
    int xkbOpcode() const { return xkbOpcode_; }
    // Every event of the connection that is not the watch's own goes here too.
    void setOtherEvents(std::function<void(const XEvent&)> handler) {
        otherEvents_ = std::move(handler);
    }

    void handleEvent(Display* display, XEvent& event);
    // Handles every event made before now.
    void drainEvents(Display* display);

    // Who holds the keyboard: nothing when the events cannot tell, which askServerWhetherHeld()
    // then settles by taking the keyboard for a moment.
    std::optional<bool> held() const { return grabs_->held(); }
    bool askServerWhetherHeld(Display* display);
    // Looks the focus up again: a change the events did not tell of (the focused window was
    // destroyed and the focus moved on from where it fell back).
    void followFocus(Display* display, bool seenInTime);
    // The top-level window holding `focus` (the root window's child above it).
    Target topLevelOf(Display* display, unsigned long focus);

    std::optional<Look> look(Display* display);
    // Whether keys may go out now, after `seen`: nothing when they may. `typing`: the user's own
    // keys since the delivery began count.
    std::optional<Result> refusal(const Look& seen, Target target, bool typing) const;
    // Sends the keys `send` issues and tells how they went: taken by a grab that began before the
    // server handled the first press (nothing reached the focused window), sent after the focus
    // left `target`, into a keyboard that changed after `seen` to a state other than `own` (the
    // states our own keys make) or whose map changed what `keycodes` give, or (`typing`) after a
    // key of the user's.
    Result sendAndCheck(Display* display, const Look& seen, Target target,
                        const std::vector<XkbKeymap::State>& own,
                        const std::vector<unsigned>& keycodes, bool typing, const Send& send);

    // The user's keys count from the next request on, until closeDelivery().
    void openDelivery(Display* display);
    void closeDelivery();

    // Tests: runs between the look at the keyboard and the keys of each key operation.
    void setBeforeKeys(std::function<void()> hook) { beforeKeys_ = std::move(hook); }

private:
    // Selects the focus events of `focus`, the focused window, instead of the previous one's.
    void watchFocus(Display* display, unsigned long focus, bool seenInTime);
    void readSyntheticDevices(Display* display);
    // A raw key press of the XInput extension: the user's own key, and its serial, if it is one
    // that reaches the focused window and types (no modifier, no repeat, no XTest device, no
    // grab holding the keyboard).
    std::optional<unsigned long> userKeyIn(Display* display, XEvent& event);
    bool mapChange(const XEvent& event) const;
    // Whether any of `keycodes` gives another keysym in any of `own`, or sets other modifiers, in
    // the map as it is now than in the one `seen` read.
    bool gaveOtherwise(Display* display, const Look& seen, const std::vector<XkbKeymap::State>& own,
                       const std::vector<unsigned>& keycodes);

    X11EventConnection& connection_;
    std::unique_ptr<KeyboardGrabTracker> grabs_;
    unsigned long activeWindowAtom_ = 0;
    int xkbOpcode_ = 0;
    int xkbEventBase_ = 0;
    std::set<int> syntheticDevices_;
    std::bitset<256> modifierKeys_;
    std::optional<unsigned long> deliveryFrom_;
    bool userTyped_ = false;
    std::function<void(const XEvent&)> otherEvents_;
    std::function<void()> beforeKeys_;
};

} // namespace quillory
