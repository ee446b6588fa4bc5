/*
 * Keeps a mutex-guarded queue of fragments and one end event, filled by push from the producer and
 * emptied on the main thread by drain, one event per posted task. At most one drain task is
 * pending at a time, and each drain schedules the next before running the consumer's handler.
 */
#include "managers/OllamaTextStream.h"

#include "common/MainThread.h"
#include "common/NetworkError.h"
#include "common/QuilloryError.h"

namespace quillory {

std::shared_ptr<OllamaTextStream> OllamaTextStream::create() {
    // The constructor is private so every stream is owned by a shared_ptr, which scheduleDrain
    // needs for shared_from_this.
    return std::shared_ptr<OllamaTextStream>(new OllamaTextStream());
}

void OllamaTextStream::consume(FragmentHandler onFragment, EndHandler onEnd) {
    std::lock_guard lock(mutex_);
    onFragment_ = std::move(onFragment);
    onEnd_ = std::move(onEnd);
    consuming_ = true;
    scheduleDrain();
}

void OllamaTextStream::yield(QString fragment) {
    push(std::move(fragment));
}

void OllamaTextStream::finish(std::exception_ptr error) {
    push(End{std::move(error)});
}

void OllamaTextStream::push(Event event) {
    std::lock_guard lock(mutex_);
    if (ended_)
        return;
    // Only the first end is kept; an end is never joined onto a fragment and is queued even when
    // the queue is full.
    ended_ = std::holds_alternative<End>(event);
    if (events_.size() >= maxWaitingEvents) {
        auto* fragment = std::get_if<QString>(&event);
        auto* waiting = std::get_if<QString>(&events_.back());
        if (fragment && waiting) {
            *waiting += *fragment;
            return;
        }
    }
    events_.push_back(std::move(event));
    scheduleDrain();
}

void OllamaTextStream::scheduleDrain() {
    if (!consuming_ || drainScheduled_ || events_.empty())
        return;
    drainScheduled_ = true;
    // The task holds a shared reference, so the stream lives until the task runs even if every
    // other owner lets go.
    MainThread::post([self = shared_from_this()] { self->drain(); });
}

void OllamaTextStream::drain() {
    // One event per main-thread task, so the consumer finishes with a fragment before the next.
    Event event;
    FragmentHandler onFragment;
    EndHandler onEnd;
    {
        std::lock_guard lock(mutex_);
        drainScheduled_ = false;
        if (events_.empty())
            return;
        event = std::move(events_.front());
        events_.pop_front();
        onFragment = onFragment_;
        onEnd = onEnd_;
        if (std::holds_alternative<End>(event)) {
            // Nothing follows the end; let go of the consumer's captures.
            onFragment_ = {};
            onEnd_ = {};
        }
        scheduleDrain();
    }
    // The handlers run outside the lock and from copies, so they may yield or finish without
    // deadlock, and clearing the stored ones does not destroy the one running.
    if (auto* fragment = std::get_if<QString>(&event)) {
        if (onFragment)
            onFragment(*fragment);
    } else if (onEnd) {
        onEnd(std::get<End>(event).error);
    }
}

QString OllamaTextStream::describe(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const QuilloryError& e) {
        return e.errorDescription();
    } catch (const NetworkError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("不明なエラー");
    }
}

} // namespace quillory
