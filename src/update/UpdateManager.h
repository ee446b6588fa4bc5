#pragma once

#include "common/Scheduler.h"
#include "ports/UpdateCheckPort.h"
#include "update/Updater.h"

#include <QDateTime>

#include <memory>
#include <optional>

namespace quillory {

// Mirrors the updater's two automatic-update preferences, starts it once at launch and runs
// user-initiated checks: busy until the updater answers, then the time of that answer, or the
// reason the check failed; the information page reaches it as its update-check port. Main thread
// only.
class UpdateManager : public UpdateCheckPort {
    Q_OBJECT
    Q_PROPERTY(
        bool isCheckingForUpdates READ isCheckingForUpdates NOTIFY isCheckingForUpdatesChanged)
    Q_PROPERTY(QDateTime lastUpdateCheck READ lastUpdateCheckValue NOTIFY lastUpdateCheckChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(bool automaticallyDownloadsUpdates READ automaticallyDownloadsUpdates WRITE
                   setAutomaticallyDownloadsUpdates NOTIFY automaticallyDownloadsUpdatesChanged)
    Q_PROPERTY(QString lastCheckFailure READ lastCheckFailure NOTIFY lastUpdateCheckChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates CONSTANT)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)

public:
    static constexpr int checkIntervalSeconds = 86400;

    explicit UpdateManager(std::unique_ptr<Updater> updater, QObject* parent = nullptr);
    ~UpdateManager() override;

    // The program's instance, on the appcast updater with the feed configured at build time.
    static UpdateManager& shared();

    bool isCheckingForUpdates() const { return isChecking_; }
    std::optional<QDateTime> lastUpdateCheck() const { return lastCheck_; }
    QDateTime lastUpdateCheckValue() const { return lastCheck_.value_or(QDateTime()); }
    // Why the last user-initiated check failed; empty after one that got an answer.
    QString lastCheckFailure() const { return lastFailure_; }
    bool automaticallyChecksForUpdates() const { return autoCheck_; }
    void setAutomaticallyChecksForUpdates(bool enabled);
    bool automaticallyDownloadsUpdates() const { return autoDownload_; }
    void setAutomaticallyDownloadsUpdates(bool enabled);
    bool canCheckForUpdates() const { return updater_->canCheckForUpdates(); }
    // False in a build configured without an update feed: no check can ever be made.
    bool hasUpdateFeed() const { return updater_->feedUrl().has_value(); }
    QString currentVersion() const;
    UpdateCheckState state() const override;

    Q_INVOKABLE void start();
    Q_INVOKABLE void checkForUpdates() override;

signals:
    void isCheckingForUpdatesChanged();
    void lastUpdateCheckChanged();
    void automaticallyChecksForUpdatesChanged();
    void automaticallyDownloadsUpdatesChanged();

private:
    void finishCheck(const UpdateCheckResult& result);

    std::unique_ptr<Updater> updater_;
    bool isChecking_ = false;
    std::optional<QDateTime> lastCheck_;
    QString lastFailure_;
    bool autoCheck_ = false;
    bool autoDownload_ = false;
    // Cleared when the manager goes: an answer arriving later finds no manager.
    std::shared_ptr<UpdateManager*> self_ = std::make_shared<UpdateManager*>(this);
};

} // namespace quillory
