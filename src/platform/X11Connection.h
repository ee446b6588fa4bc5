#pragma once

#include <memory>

using Display = struct _XDisplay;

namespace quillory {

// A private Xlib connection to the display named by $DISPLAY, for a platform layer that must not
// share Qt's connection across threads. Not locked: the owner serialises its use.
// Protocol errors on it (a window that vanished, a refused keymap change) are counted instead of
// ending the process, which is what Xlib does by default; so is the loss of the server
// (X11ConnectionLoss), after which every request does nothing.
class X11Connection {
public:
    X11Connection() = default;
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Opens the connection unless it is open; false when there is no reachable display.
    bool open();
    bool isOpen() const { return display_ != nullptr; }
    Display* display() const { return display_; }

    // Waits for the server to have handled every request so far; false if any of them failed
    // since the last call, or the server is gone.
    bool sync();

private:
    Display* display_ = nullptr;
    // Failed requests since the last sync().
    unsigned long errors_ = 0;
};

} // namespace quillory
