/*
 * Delivers named notifications to callbacks registered under that name; the Subscription returned
 * on registration cancels its callback.
 */
#include "common/NotificationCenter.h"

namespace quillory {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString& name) {
    // Matches are copied under the lock and called outside it, so a callback may add or cancel
    // observers; active is checked just before each call.
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& o : observers_)
            if (o->name == name)
                matching.push_back(o);
    }
    for (const auto& o : matching)
        if (o->active)
            o->callback();
}

Subscription NotificationCenter::addObserver(const QString& name, std::function<void()> observer) {
    auto entry = std::make_shared<Observer>();
    entry->name = name;
    entry->callback = std::move(observer);
    {
        std::lock_guard lock(mutex_);
        observers_.push_back(entry);
    }
    // The weak pointer makes a cancel after the entry is gone do nothing.
    std::weak_ptr<Observer> weak = entry;
    return Subscription([this, weak] {
        auto e = weak.lock();
        if (!e)
            return;
        e->active = false;
        std::lock_guard lock(mutex_);
        std::erase(observers_, e);
    });
}

} // namespace quillory
