#pragma once

#include "common/Scheduler.h"
#include "update/UpdateCheckResult.h"
#include "update/Updater.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace quillory {

class UserDefaults;

// An updater that reads an RSS appcast and compares its newest version with ours. It only tells:
// a user-initiated check always reports in a dialog, an automatic check (once per interval while
// enabled) only when a newer version exists. It never downloads or runs anything, so the
// automatic-download preference is only stored. The feed must be https (plain http is accepted
// for loopback addresses only, for local testing).
class AppcastUpdater : public QObject, public Updater {
    Q_OBJECT
public:
    using Presenter = std::function<void(const UpdateCheckResult&)>;

    static constexpr const char* automaticChecksKey = "quillory.updates.automaticChecks";
    static constexpr const char* automaticDownloadsKey = "quillory.updates.automaticDownloads";
    static constexpr qint64 maxFeedBytes = 1 << 20;

    AppcastUpdater(std::optional<QUrl> feed, UserDefaults& preferences, Presenter presenter,
                   QObject* parent = nullptr);
    ~AppcastUpdater() override;

    // The feed configured at build time, the standard user defaults and a message box.
    static std::unique_ptr<AppcastUpdater> createDefault();

    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool enabled) override;
    void setUpdateCheckInterval(int seconds) override { intervalSeconds_ = seconds; }
    std::optional<QString> start() override;
    std::optional<QUrl> feedUrl() const override { return feed_; }
    bool canCheckForUpdates() const override { return feed_.has_value() && !reply_; }
    void checkForUpdates(CheckFinished finished) override;

    // Fetches the feed and calls `done` with what it found (main thread). While a fetch runs, a
    // further call waits for its answer.
    void check(std::function<void(const UpdateCheckResult&)> done);

private:
    void scheduleAutomaticCheck(double seconds);
    static bool isAcceptableFeed(const QUrl& url);

    std::optional<QUrl> feed_;
    UserDefaults& preferences_;
    Presenter presenter_;
    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    int intervalSeconds_ = 86400;
    bool started_ = false;
    TimerHandle automaticTimer_;
    std::vector<std::function<void(const UpdateCheckResult&)>> waiting_;
};

} // namespace quillory
