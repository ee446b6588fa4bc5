/*
 * Opens one PulseAudio client context on its own threaded mainloop and offers a bounded wait, used
 * both for connecting and for later operations. Callbacks run on the loop thread and only call
 * signal(). waitFor() sleeps with the lock held and checks its condition again on each wake. A
 * timer event on the same loop marks the deadline and wakes it as well.
 */
#include "platform/PulseConnection.h"

namespace quillory {

namespace {

// Each state change wakes the constructor's wait, which reads the state itself.
void onContextState(pa_context*, void* userdata) {
    static_cast<PulseConnection*>(userdata)->signal();
}

// Lives on waitFor's stack; the timer event pointing to it is freed before waitFor returns.
struct Deadline {
    PulseConnection* connection;
    bool expired = false;
};

void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->expired = true;
    deadline->connection->signal();
}

} // namespace

PulseConnection::PulseConnection(const char* clientName, Millis timeout) {
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_)
        return;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quillory");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.quillory.app");
    context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), clientName, props);
    pa_proplist_free(props);
    if (!context_)
        return;
    pa_context_set_state_callback(context_, onContextState, this);
    if (pa_threaded_mainloop_start(mainloop_) < 0)
        return;
    // The lock is taken once the thread runs: connecting and waiting must hold it, and the wait
    // releases it so the loop thread can deliver the state callback.
    Lock lock(*this);
    // PA_CONTEXT_NOAUTOSPAWN starts no server when none is running.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return;
    waitFor(
        [this] {
            const pa_context_state_t s = pa_context_get_state(context_);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        timeout);
    const pa_context_state_t state = pa_context_get_state(context_);
    connected_ = state == PA_CONTEXT_READY;
    // A state that is still good but not ready when the limit passes, such as connecting, counts
    // as a time-out; failed or terminated counts as a refusal.
    timedOut_ = !connected_ && PA_CONTEXT_IS_GOOD(state);
}

PulseConnection::~PulseConnection() {
    if (mainloop_ && context_) {
        {
            Lock lock(*this);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
        }
    }
    if (mainloop_)
        pa_threaded_mainloop_stop(mainloop_);
    if (context_)
        pa_context_unref(context_);
    if (mainloop_)
        pa_threaded_mainloop_free(mainloop_);
}

void PulseConnection::signal() const {
    if (mainloop_)
        pa_threaded_mainloop_signal(mainloop_, 0);
}

bool PulseConnection::waitFor(const std::function<bool()>& done, Millis timeout) {
    if (done())
        return true;
    Deadline deadline{this};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    struct timeval when {};
    // For example, 2000 ms becomes a point 2,000,000 µs from now.
    pa_timeval_add(pa_gettimeofday(&when),
                   static_cast<pa_usec_t>(std::chrono::microseconds(timeout).count()));
    pa_time_event* event = api->time_new(api, &when, onDeadline, &deadline);
    while (!done() && !deadline.expired)
        pa_threaded_mainloop_wait(mainloop_);
    api->time_free(event);
    return done();
}

bool PulseConnection::waitForOperation(pa_operation* operation, Millis timeout) {
    // A failed request arrives as null and reports false.
    if (!operation)
        return false;
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* self) { static_cast<PulseConnection*>(self)->signal(); },
        this);
    const bool finished = waitFor(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeout);
    // On a time-out the operation is cancelled before the caller's stack data it points to goes
    // away.
    if (!finished)
        pa_operation_cancel(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return finished;
}

} // namespace quillory
