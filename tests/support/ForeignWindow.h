#pragma once

// Include after Qt and GoogleTest, with support/XTestKeyboard.h: Xlib's macros clash with them.
#include "support/XTestKeyboard.h"

namespace quillory::test {

// A top-level window of another X client, mapped and given the focus as a click into it would;
// counts the presses of one key that reach it.
class ForeignWindow {
public:
    ForeignWindow(XTestKeyboard& client, KeySym counted)
        : display_(client.display())
        , counted_(counted) {
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 40, 40, 300, 200, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        XEvent event;
        do
            XWindowEvent(display_, window_, StructureNotifyMask, &event);
        while (event.type != MapNotify);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    ~ForeignWindow() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    // The presses of the counted key that have reached the window so far.
    int presses() {
        XSync(display_, False);
        XEvent event;
        while (XCheckWindowEvent(display_, window_, KeyPressMask | StructureNotifyMask, &event)) {
            if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == counted_)
                ++presses_;
        }
        return presses_;
    }

private:
    Display* display_;
    KeySym counted_;
    Window window_;
    int presses_ = 0;
};

} // namespace quillory::test
