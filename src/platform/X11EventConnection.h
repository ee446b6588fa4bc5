#pragma once

#include "platform/X11ProtocolErrors.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Xlib types, declared here so that users of this header need not include Xlib (whose macros
// clash with Qt).
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace quillory {

// A private connection to the X server with a thread of its own that reads its events, so that
// global key handling works whatever the Qt event loop is doing. Every use of the display goes
// through run(), which serialises it with the event thread. X errors on this connection are
// collected instead of ending the process (Xlib's default): X11ProtocolErrors routes them here.
// When the server goes away (X11ConnectionLoss) the event thread ends and every later request
// does nothing.
class X11EventConnection {
public:
    using Error = X11ProtocolErrors::Error;
    using EventHandler = std::function<void(Display*, XEvent&)>;

    // Connects to $DISPLAY; isOpen() tells whether that worked.
    X11EventConnection();
    ~X11EventConnection();
    X11EventConnection(const X11EventConnection&) = delete;
    X11EventConnection& operator=(const X11EventConnection&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    // The server has gone away under this connection.
    bool isLost() const;
    // XInput 2.2 or later is available (raw key events reach us whoever holds a grab).
    bool hasXInput2() const { return xiOpcode_ >= 0; }
    int xiOpcode() const { return xiOpcode_; }

    // Starts the event thread; `handler` runs on it for every event, inside run()'s lock.
    void start(EventHandler handler);
    // Ends the event thread (before the state its handler uses goes away). Idempotent.
    void stop();

    // Runs f(display) with the connection to itself, from any thread (not from inside another
    // run() or the event handler). Requests are flushed afterwards.
    template <typename F> decltype(auto) run(F&& f) {
        std::lock_guard lock(mutex_);
        struct Finish {
            X11EventConnection* self;
            ~Finish() { self->afterRun(); }
        } finish{this};
        return f(display_);
    }

    // Inside run() or the event handler: waits until the server has processed every request sent
    // so far and returns the errors they caused (then forgets them).
    std::vector<Error> syncAndTakeErrors();

    // Called by the process-wide X error handler, on the thread that holds the connection.
    void noteError(const Error& error) { errors_.push_back(error); }

private:
    void afterRun();
    void loop();
    void wake();

    Display* display_ = nullptr;
    int xiOpcode_ = -1;
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::vector<Error> errors_;
    EventHandler handler_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace quillory
