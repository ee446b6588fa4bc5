#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>

namespace quillory {

// One client connection to the PulseAudio server with its own event thread. The constructor
// connects and waits (bounded) for the result; isConnected() tells how it went. Calls into the
// context and every wait happen with the lock held (a Lock). Streams and subscriptions made on
// the context deliver their callbacks on the connection's thread.
class PulseConnection {
public:
    using Millis = std::chrono::milliseconds;

    explicit PulseConnection(const char* clientName, Millis timeout = Millis(2000));
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    bool isConnected() const { return connected_; }
    // The connection was still being made when the constructor's limit ran out (the server did
    // not refuse it).
    bool timedOut() const { return timedOut_; }
    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }

    class Lock {
    public:
        explicit Lock(const PulseConnection& c)
            : loop_(c.mainloop_) {
            if (loop_)
                pa_threaded_mainloop_lock(loop_);
        }
        ~Lock() {
            if (loop_)
                pa_threaded_mainloop_unlock(loop_);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // With the lock held: waits until `done` holds, at most `timeout`; true when it holds.
    // Callbacks that change what `done` reads must call signal().
    bool waitFor(const std::function<bool()>& done, Millis timeout);
    // With the lock held, or from a callback: wakes waitFor().
    void signal() const;
    // With the lock held: waits for an operation; cancels it on time-out. True when it finished.
    bool waitForOperation(pa_operation* operation, Millis timeout);

private:
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool connected_ = false;
    bool timedOut_ = false;
};

} // namespace quillory
