#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace quillory {

// The answer of a task on a worker thread to a caller that waits for it only within a bound.
// Past the bound the caller goes on without it, and the worker learns so when it answers: what
// the caller would have done with the answer is then the worker's to do. Shared by the two
// (a shared pointer), since either may be gone first.
template <typename Value> class BoundedAnswer {
public:
    // Worker: hands `value` over; false when the caller has stopped waiting.
    bool give(Value value) {
        {
            std::lock_guard lock(mutex_);
            if (abandoned_)
                return false;
            value_ = std::move(value);
        }
        given_.notify_all();
        return true;
    }
    // Caller: the answer, or none when it did not come within `bound`; the caller has then
    // stopped waiting.
    std::optional<Value> wait(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        if (!given_.wait_for(lock, bound, [this] { return value_.has_value(); }))
            abandoned_ = true;
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable given_;
    std::optional<Value> value_;
    bool abandoned_ = false;
};

} // namespace quillory
