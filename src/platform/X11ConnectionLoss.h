#pragma once

#include <functional>

using Display = struct _XDisplay;

namespace quillory {

// What happens when the X server goes away (the user logs out, the display server restarts)
// under one of our own Xlib connections.
//
// Xlib's answer is to end the process from whichever thread noticed, which runs the static
// destructors while the other threads still work. A watched connection instead is marked lost:
// the thread that uses it carries on (every later request on it does nothing and every reply
// reads as a failure), and the handler hears of it once, on that thread, so that the program can
// end in order from its main thread. The loss of a connection that is not watched (Qt's own)
// goes to the handler that was in place before ours, and to that one only.
class X11ConnectionLoss {
public:
    X11ConnectionLoss() = delete;

    // Any thread. `handler` runs the first time a watched connection loses its server, on the
    // thread that noticed, inside Xlib: it must return quickly and must not use that connection.
    static void setHandler(std::function<void()> handler);

    // Watches a connection of ours, right after XOpenDisplay, from the thread that opened it.
    static void watch(Display* display);
    // Closes a watched connection (XCloseDisplay) and stops watching it.
    static void close(Display* display);

    // Whether this watched connection has lost its server.
    static bool isLost(Display* display);
    // Whether any watched connection has lost its server in this run.
    static bool hasHappened();
    // Main thread. Whether Qt's own connection to the X server is broken (Qt then ends the
    // process with exit(1) from its event processing); false on another platform plugin.
    static bool applicationConnectionBroken();
};

} // namespace quillory
