#pragma once

#include <functional>

using Display = struct _XDisplay;

namespace quillory {

// Xlib has one protocol error handler for the whole process, and its default ends the process.
// Every connection of ours routes its errors here, each to its own receiver. The handler is put
// in place once, at the first route(), and errors of connections that are not ours (Qt's) go on
// to the handler that was there before it: that one handler only, which cannot be ours, so no
// chain of handlers leads back here and an error is passed on once.
class X11ProtocolErrors {
public:
    struct Error {
        unsigned long serial;
        unsigned char errorCode;
        unsigned char requestCode;
    };
    // Runs on the thread whose request failed, inside Xlib: it must not use X.
    using Receiver = std::function<void(const Error&)>;

    X11ProtocolErrors() = delete;

    // Right after XOpenDisplay, before the first request on `display`.
    static void route(Display* display, Receiver receiver);
    // Before the connection closes: its address is free for the next one once it is closed.
    static void unroute(Display* display);
};

} // namespace quillory
