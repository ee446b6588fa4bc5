#pragma once

#include "platform/XkbKeymap.h"

#include <algorithm>
#include <vector>

namespace quillory {

// Whether a synthesised key met the keyboard as it was looked at just before it was sent. The
// look (the keyboard state, the focus) and the key are two requests; the user may press a
// modifier, switch the layout or move the focus between them, and the key then combines with
// that modifier, gives another character, or goes to another window.
//
// X tells it afterwards: every event carries the serial of the last request of the listening
// connection the server had handled when the event was made (the server handles input between
// requests, and XTest input while handling its request). A change made after the look and before
// the last key press has a serial from the look's on and below that press's. Our own keys (the
// Shift pressed for a character) report states of their own the same way; any other state in
// that span means a key may have met it. A modifier pressed and let go within the span counts
// too: which key it met cannot be told. So does a change of the keyboard map itself (a layout
// loaded, a key remapped by another client) made after the map the keys were chosen from was
// read, and a key pressed on a real keyboard before ours: it reached the window first.
//
// Plain state, no X: the owner feeds the events of one send in order.
class KeyPressCheck {
public:
    // `lookSerial`: the request that read the state, and `focusSerial` the first that read the
    // focus; `lastPressSerial`: the last key press sent; `own`: the states the keys were chosen for
    // (the look's, and those our own modifiers make); `mapSerial`: the request that read the
    // keyboard map the keys were chosen from (0: the look's).
    KeyPressCheck(unsigned long lookSerial, unsigned long focusSerial,
                  unsigned long lastPressSerial, std::vector<XkbKeymap::State> own,
                  unsigned long mapSerial = 0)
        : lookSerial_(lookSerial)
        , focusSerial_(focusSerial)
        , mapSerial_(mapSerial != 0 ? mapSerial : lookSerial)
        , keySerial_(lastPressSerial)
        , own_(std::move(own)) {}

    // The keyboard state changed to `now`.
    void stateChanged(unsigned long serial, XkbKeymap::State now) {
        if (before(lookSerial_, serial) && std::find(own_.begin(), own_.end(), now) == own_.end())
            stateDiffered_ = true;
    }
    // The focus left the window that had it at the look.
    void focusLeft(unsigned long serial) {
        if (before(focusSerial_, serial))
            focusLeft_ = true;
    }
    // The keyboard map changed (any key, any client: which one the keys met cannot be told).
    void mapChanged(unsigned long serial) {
        if (before(mapSerial_, serial))
            stateDiffered_ = true;
    }
    // A key of a real keyboard went down, at whatever time since the delivery began.
    void userKeyPressed(unsigned long serial) {
        if (serial < keySerial_)
            userTyped_ = true;
    }

    // A key may have met another state (or keyboard map) than it was chosen for.
    bool stateDiffered() const { return stateDiffered_; }
    // The user's own key reached the window before the last of ours.
    bool userTyped() const { return userTyped_; }
    // The focus moved away between the look and the key: the key may have gone elsewhere.
    bool focusMoved() const { return focusLeft_; }

private:
    // Made after the request `from` and before the last press.
    bool before(unsigned long from, unsigned long serial) const {
        return serial >= from && serial < keySerial_;
    }

    unsigned long lookSerial_;
    unsigned long focusSerial_;
    unsigned long mapSerial_;
    unsigned long keySerial_;
    std::vector<XkbKeymap::State> own_;
    bool stateDiffered_ = false;
    bool focusLeft_ = false;
    bool userTyped_ = false;
};

} // namespace quillory
