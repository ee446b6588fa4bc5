#pragma once

#include <optional>

namespace quillory {

// Follows, from the focus events X sends about the focused window and the root window, whether
// another client has the keyboard to itself (an open menu, a window switcher, a screen locker).
// X has no question for that; asking by grabbing the keyboard ourselves makes the focused window
// see a focus-out and focus-in each time, which closes popups and commits an input method's
// pre-edit. The events tell it instead: any grab sends the focused window a focus-out of mode
// Grab (the root window also a focus-in when the grab is on the root), its end an Ungrab; a focus
// change during a grab is of mode WhileGrabbed, one outside any grab of mode Normal.
//
// Each event carries the serial of the last request of the listening connection that the server
// had handled when the event was made; a key sent on that connection can so be told to have been
// taken by a grab that began just before the server handled it.
//
// Plain state, no X: the owner selects the events, feeds them in order and follows the focus.
class KeyboardGrabTracker {
public:
    enum class Mode { Normal, Grab, Ungrab, WhileGrabbed };
    struct FocusEvent {
        bool focusIn;
        unsigned long window;
        Mode mode;
        unsigned long serial;
    };

    explicit KeyboardGrabTracker(unsigned long rootWindow)
        : root_(rootWindow) {}

    // The focused window the events are selected on; 0 for none (the focus is on nothing, or
    // follows the pointer).
    unsigned long watchedWindow() const { return watched_; }

    // The focus is now on `window`. `seenInTime`: the change was noticed as it happened (an event
    // of the old window or of the window manager), so the grab state carries over unless a grab
    // was under way, whose end the new window would have been told and we may have missed.
    // Otherwise nothing is known of the new window.
    void follow(unsigned long window, bool seenInTime);

    // Applies one event, in the order they came; returns whether the focus may have moved (the
    // owner then looks it up and calls follow()). Events of other windows are ignored.
    bool apply(const FocusEvent& event);

    // Whether a grab holds the keyboard; nothing when the events cannot tell (at the start, after
    // a focus change missed or made during a grab): the owner then asks the server.
    std::optional<bool> held() const { return held_; }
    // What the server answered when asked.
    void settle(bool heldNow) { held_ = heldNow; }
    // Asking found the keyboard held: the answer stands only until the next question, since
    // nothing may tell when that grab ends (a failed grab of ours disturbs nobody).
    void forget() { held_.reset(); }

private:
    unsigned long root_;
    unsigned long watched_ = 0;
    std::optional<bool> held_;
};

} // namespace quillory
