#pragma once

#include "common/Scheduler.h"
#include "update/Updater.h"

#include <QDateTime>
#include <QObject>

#include <memory>
#include <optional>

namespace quillory {

// Mirrors the updater's two automatic-update preferences, starts it once at launch and runs
// user-initiated checks with a 3-second busy period. Main thread only.
class UpdateManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        bool isCheckingForUpdates READ isCheckingForUpdates NOTIFY isCheckingForUpdatesChanged)
    Q_PROPERTY(QDateTime lastUpdateCheck READ lastUpdateCheckValue NOTIFY lastUpdateCheckChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(bool automaticallyDownloadsUpdates READ automaticallyDownloadsUpdates WRITE
                   setAutomaticallyDownloadsUpdates NOTIFY automaticallyDownloadsUpdatesChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates CONSTANT)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)

public:
    static constexpr double busySeconds = 3.0;
    static constexpr int checkIntervalSeconds = 86400;

    explicit UpdateManager(std::unique_ptr<Updater> updater, QObject* parent = nullptr);
    ~UpdateManager() override;

    // The program's instance, on the appcast updater with the feed configured at build time.
    static UpdateManager& shared();

    bool isCheckingForUpdates() const { return isChecking_; }
    std::optional<QDateTime> lastUpdateCheck() const { return lastCheck_; }
    QDateTime lastUpdateCheckValue() const { return lastCheck_.value_or(QDateTime()); }
    bool automaticallyChecksForUpdates() const { return autoCheck_; }
    void setAutomaticallyChecksForUpdates(bool enabled);
    bool automaticallyDownloadsUpdates() const { return autoDownload_; }
    void setAutomaticallyDownloadsUpdates(bool enabled);
    bool canCheckForUpdates() const { return updater_->canCheckForUpdates(); }
    QString currentVersion() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void checkForUpdates();

signals:
    void isCheckingForUpdatesChanged();
    void lastUpdateCheckChanged();
    void automaticallyChecksForUpdatesChanged();
    void automaticallyDownloadsUpdatesChanged();

private:
    std::unique_ptr<Updater> updater_;
    bool isChecking_ = false;
    std::optional<QDateTime> lastCheck_;
    bool autoCheck_ = false;
    bool autoDownload_ = false;
    TimerHandle busyTimer_;
};

} // namespace quillory
