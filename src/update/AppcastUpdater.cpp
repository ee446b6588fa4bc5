/*
 * Implements the appcast updater. The constructor drops a feed that fails the scheme check, and
 * start arms a self-renewing timer for automatic checks. check runs one network fetch at a time
 * and queues later callers until the running reply finishes. Every outcome passes through check: a
 * user-initiated check always reaches the presenter, an automatic one only when an update is
 * available. The preferences are read from and written to the user defaults on each access.
 */
#include "update/AppcastUpdater.h"

#include "common/AppInfo.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/UserDefaults.h"
#include "update/AppcastParser.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>

#ifndef QUILLORY_UPDATE_FEED_URL
// An empty build-time value leaves the default updater without a feed.
#define QUILLORY_UPDATE_FEED_URL ""
#endif

namespace quillory {

namespace {

// Builds a non-modal box that deletes itself on close; a failure shows as a warning, any other
// kind as information.
void showInDialog(const UpdateCheckResult& result) {
    auto* box =
        new QMessageBox(result.kind == UpdateCheckResult::Kind::Failed ? QMessageBox::Warning
                                                                       : QMessageBox::Information,
                        QStringLiteral("Quillory アップデート"), result.message());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Plain text keeps version and address texts taken from the feed from being read as markup.
    box->setTextFormat(Qt::PlainText);
    QPushButton* open = nullptr;
    // The open button appears only for an available update with a valid address; the parser
    // empties non-https addresses, so those never get one.
    if (result.kind == UpdateCheckResult::Kind::UpdateAvailable && result.newest &&
        result.newest->downloadUrl.isValid())
        open = box->addButton(QStringLiteral("ダウンロードページを開く"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Close);
    const QUrl url = result.newest ? result.newest->downloadUrl : QUrl();
    QObject::connect(box, &QMessageBox::buttonClicked, box, [open, url](QAbstractButton* b) {
        if (open && b == open)
            QDesktopServices::openUrl(url);
    });
    box->show();
}

} // namespace

AppcastUpdater::AppcastUpdater(std::optional<QUrl> feed, UserDefaults& preferences,
                               Presenter presenter, QObject* parent)
    : QObject(parent)
    , feed_(std::move(feed))
    , preferences_(preferences)
    , presenter_(std::move(presenter))
    , network_(new QNetworkAccessManager(this)) {
    // A rejected feed leaves the updater as if none were configured: every check then fails at
    // once with the no-feed message.
    if (feed_ && !isAcceptableFeed(*feed_)) {
        Logger::update().error("安全でないFeed URLは使用しません: %s", feed_->toString());
        feed_.reset();
    }
}

AppcastUpdater::~AppcastUpdater() {
    automaticTimer_.cancel();
}

std::unique_ptr<AppcastUpdater> AppcastUpdater::createDefault() {
    const QString configured = QStringLiteral(QUILLORY_UPDATE_FEED_URL);
    std::optional<QUrl> feed;
    if (!configured.isEmpty())
        feed = QUrl(configured);
    return std::make_unique<AppcastUpdater>(feed, UserDefaults::standard(), showInDialog);
}

bool AppcastUpdater::isAcceptableFeed(const QUrl& url) {
    if (!url.isValid())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QHostAddress host(url.host());
    return url.host() == QLatin1String("localhost") || host.isLoopback();
}

bool AppcastUpdater::automaticallyChecksForUpdates() const {
    return preferences_.boolValue(QString::fromLatin1(automaticChecksKey));
}

void AppcastUpdater::setAutomaticallyChecksForUpdates(bool enabled) {
    preferences_.setBool(QString::fromLatin1(automaticChecksKey), enabled);
    // Before start the preference is only stored. After start the timer restarts at the full
    // interval, not at the one-minute start delay.
    if (started_) {
        automaticTimer_.cancel();
        if (enabled)
            scheduleAutomaticCheck(intervalSeconds_);
    }
}

bool AppcastUpdater::automaticallyDownloadsUpdates() const {
    return preferences_.boolValue(QString::fromLatin1(automaticDownloadsKey));
}

void AppcastUpdater::setAutomaticallyDownloadsUpdates(bool enabled) {
    preferences_.setBool(QString::fromLatin1(automaticDownloadsKey), enabled);
}

std::optional<QString> AppcastUpdater::start() {
    if (started_)
        return std::nullopt;
    started_ = true;
    // The first automatic check waits a minute so it does not compete with start-up.
    if (automaticallyChecksForUpdates())
        scheduleAutomaticCheck(60);
    return std::nullopt;
}

void AppcastUpdater::scheduleAutomaticCheck(double seconds) {
    automaticTimer_ = MainThread::after(seconds, this, [this] {
        // The preference is read again when the timer fires; when it is off, the chain of timers
        // ends and only the setter restarts it.
        if (!automaticallyChecksForUpdates())
            return;
        // The check is skipped while a fetch runs or without a feed, but the next one is still
        // scheduled.
        if (feed_ && !reply_) {
            check([this](const UpdateCheckResult& result) {
                if (result.kind == UpdateCheckResult::Kind::UpdateAvailable && presenter_)
                    presenter_(result);
            });
        }
        scheduleAutomaticCheck(intervalSeconds_);
    });
}

void AppcastUpdater::checkForUpdates(CheckFinished finished) {
    // The presenter hears every outcome of a user-initiated check, failures and up-to-date
    // included, before the caller's callback runs.
    check([this, finished = std::move(finished)](const UpdateCheckResult& result) {
        if (presenter_)
            presenter_(result);
        if (finished)
            finished(result);
    });
}

void AppcastUpdater::check(std::function<void(const UpdateCheckResult&)> done) {
    UpdateCheckResult result;
    result.currentVersion = AppInfo::version();
    // Without a feed the callback runs synchronously with the default Failed kind.
    if (!feed_) {
        result.error = QStringLiteral("このビルドではアップデートの確認先が設定されていません");
        done(result);
        return;
    }
    if (reply_) {
        // One fetch at a time: this caller hears the running one's answer.
        waiting_.push_back(std::move(done));
        return;
    }
    QNetworkRequest request(*feed_);
    // The transfer timeout is 30 000 ms, and the redirect policy refuses a redirect from https to
    // http.
    request.setTransferTimeout(30000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Quillory/%1").arg(result.currentVersion));
    reply_ = network_->get(request);
    QNetworkReply* reply = reply_;
    // A feed larger than any appcast is cut off rather than read into memory.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // maxFeedBytes is 1 << 20, that is 1 048 576 bytes. Aborting finishes the reply with
        // OperationCanceledError, which the handler below reports as an oversized feed.
        if (received > maxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, result, done]() mutable {
        reply->deleteLater();
        reply_.clear(); // a check started from an answer below fetches afresh
        auto finish = [this, &done](const UpdateCheckResult& outcome) {
            // The waiting list is taken out before any callback runs, so a check started from a
            // callback neither joins nor re-runs this batch.
            auto waiting = std::exchange(waiting_, {});
            done(outcome);
            for (auto& callback : waiting)
                callback(outcome);
        };
        if (reply->error() != QNetworkReply::NoError) {
            result.error = reply->bytesAvailable() > maxFeedBytes ||
                                   reply->error() == QNetworkReply::OperationCanceledError
                               ? QStringLiteral("フィードが大きすぎます")
                               : reply->errorString();
            finish(result);
            return;
        }
        QString parseError;
        const auto newest = AppcastParser::newestItem(reply->readAll(), &parseError);
        // A feed with no XML error and no item carrying a version gives the no-version message.
        if (!newest) {
            result.error = parseError.isEmpty() ? QStringLiteral("フィードにバージョンがありません")
                                                : parseError;
        } else if (AppcastParser::compareVersions(newest->version, result.currentVersion) > 0) {
            // Only a strictly newer feed version counts as an update; an equal or older one
            // reports up to date.
            result.kind = UpdateCheckResult::Kind::UpdateAvailable;
            result.newest = newest;
        } else {
            result.kind = UpdateCheckResult::Kind::UpToDate;
        }
        finish(result);
    });
}

} // namespace quillory
