#pragma once

#include "common/Subscription.h"

#include <functional>
#include <memory>
#include <vector>

namespace quillory {

// An observable value. Every assignment is delivered to the subscribers, also one that does not
// change the value, synchronously and before the value is stored: a subscriber that reads the
// property from inside its callback still sees the previous value, so it must use the value it
// was handed. A new subscriber is called once at once with the current value.
// Not locked: use it from one thread (the main thread, for the program's state).
template <typename T> class Published {
public:
    using Subscriber = std::function<void(const T&)>;

    Published()
        : state_(std::make_shared<State>()) {}
    explicit Published(T initial)
        : state_(std::make_shared<State>())
        , value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    void set(T value) {
        // Snapshot, so that subscribing or cancelling inside a callback is safe.
        const auto entries = state_->entries;
        for (const auto& entry : entries) {
            if (entry->active)
                entry->callback(value);
        }
        value_ = std::move(value);
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    [[nodiscard]] Subscription subscribe(Subscriber callback) {
        auto entry = std::make_shared<Entry>(Entry{std::move(callback), true});
        entry->callback(value_);
        state_->entries.push_back(entry);
        std::weak_ptr<State> weakState = state_;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([weakState, weakEntry] {
            auto e = weakEntry.lock();
            if (!e)
                return;
            e->active = false;
            if (auto s = weakState.lock())
                std::erase(s->entries, e);
        });
    }

    std::size_t subscriberCount() const { return state_->entries.size(); }

private:
    struct Entry {
        Subscriber callback;
        bool active;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
    };

    std::shared_ptr<State> state_;
    T value_{};
};

} // namespace quillory
