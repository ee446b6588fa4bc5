#pragma once

#include "common/Subscription.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quillory {

// The in-process notification centre: observers of a name are called, in the order they were
// added, on the thread that posts.
class NotificationCenter {
public:
    // The name is the one observers have always used; only the constant follows our naming.
    static constexpr const char* shortcutSettingsChanged = "shortcutSettingsDidChange";

    static NotificationCenter& defaultCenter();

    void post(const QString& name);
    [[nodiscard]] Subscription addObserver(const QString& name, std::function<void()> observer);

private:
    struct Observer {
        QString name;
        std::function<void()> callback;
        std::atomic<bool> active{true};
    };
    std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
};

} // namespace quillory
