#pragma once

#include "update/UpdateCheckResult.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillory {

// The update mechanism behind the update manager: preferences, a start, the feed address and a
// user-initiated check that reports in its own dialog.
class Updater {
public:
    virtual ~Updater() = default;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool enabled) = 0;
    virtual void setUpdateCheckInterval(int seconds) = 0;
    // Starts the automatic schedule; the failure's description, or none.
    virtual std::optional<QString> start() = 0;
    virtual std::optional<QUrl> feedUrl() const = 0;
    virtual bool canCheckForUpdates() const = 0;
    // `finished` gets the check's outcome once the feed answered or the check failed (possibly
    // before the call returns).
    using CheckFinished = std::function<void(const UpdateCheckResult&)>;
    virtual void checkForUpdates(CheckFinished finished) = 0;
};

} // namespace quillory
