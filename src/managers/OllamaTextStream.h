#pragma once

#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

namespace quillory {

// The fragments of a streamed language-model answer, in the order of the answer. The producer
// (the client's executor) may hand them over from any thread; the buffer is bounded by the
// client's caps on a rewrite. The consumer receives the fragments and then the end on the main
// thread, one task per event. A consumer that falls behind a fast answer gets the fragments
// still waiting joined into fewer, longer ones, so that neither the number of waiting events nor
// the work of catching up (and with it the wait for the end) grows with the answer.
// The stream ends normally (no error) or with an error: a QuilloryError or a NetworkError.
class OllamaTextStream : public std::enable_shared_from_this<OllamaTextStream> {
public:
    using FragmentHandler = std::function<void(const QString& fragment)>;
    // A null error means the stream ended normally.
    using EndHandler = std::function<void(std::exception_ptr error)>;

    // Events that may wait before further fragments are joined onto the last one waiting.
    static constexpr std::size_t maxWaitingEvents = 64;

    static std::shared_ptr<OllamaTextStream> create();

    // Starts delivery: what is buffered, then what follows. Call once, on the main thread.
    void consume(FragmentHandler onFragment, EndHandler onEnd);

    // Producer side. Anything after the end is dropped.
    void yield(QString fragment);
    void finish(std::exception_ptr error = nullptr);

    // The localized description of a stream error.
    static QString describe(const std::exception_ptr& error);

private:
    OllamaTextStream() = default;
    struct End {
        std::exception_ptr error;
    };
    using Event = std::variant<QString, End>;

    void push(Event event);
    void scheduleDrain(); // caller holds the lock
    void drain();

    std::mutex mutex_;
    std::deque<Event> events_;
    FragmentHandler onFragment_;
    EndHandler onEnd_;
    bool consuming_ = false;
    bool drainScheduled_ = false;
    bool ended_ = false;
};

} // namespace quillory
