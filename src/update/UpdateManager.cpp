/*
 * Wraps an Updater for the settings pages. It mirrors the two preferences in fields, forwards
 * toggles to the updater and signals them. It tracks one user-initiated check at a time:
 * checkForUpdates raises the busy flag, and finishCheck lowers it and records the time or the
 * failure. Each check change also emits stateChanged, which readers turn into a snapshot through
 * state().
 */
#include "update/UpdateManager.h"

#include "common/AppInfo.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "update/AppcastUpdater.h"

namespace quillory {

UpdateManager::UpdateManager(std::unique_ptr<Updater> updater, QObject* parent)
    : UpdateCheckPort(parent)
    , updater_(std::move(updater)) {
    // The preferences are read once here; after that only this manager's setters change the
    // mirrored values.
    autoCheck_ = updater_->automaticallyChecksForUpdates();
    autoDownload_ = updater_->automaticallyDownloadsUpdates();
    // Sets the automatic interval to one day (86 400 seconds), whatever the updater held before.
    updater_->setUpdateCheckInterval(checkIntervalSeconds);
    const auto feed = updater_->feedUrl();
    Logger::update().info("UpdateManager初期化完了 (Appcast URL: %s)",
                          feed ? feed->toString() : QStringLiteral("未設定"));
}

UpdateManager::~UpdateManager() {
    *self_ = nullptr;
}

UpdateManager& UpdateManager::shared() {
    // Created on the first call and never deleted, so it lasts for the whole program.
    static UpdateManager* instance = new UpdateManager(AppcastUpdater::createDefault());
    return *instance;
}

QString UpdateManager::currentVersion() const {
    return AppInfo::version();
}

void UpdateManager::setAutomaticallyChecksForUpdates(bool enabled) {
    autoCheck_ = enabled;
    updater_->setAutomaticallyChecksForUpdates(enabled);
    Logger::update().info("自動アップデート確認: %s",
                          enabled ? QStringLiteral("有効") : QStringLiteral("無効"));
    emit automaticallyChecksForUpdatesChanged();
}

void UpdateManager::setAutomaticallyDownloadsUpdates(bool enabled) {
    autoDownload_ = enabled;
    updater_->setAutomaticallyDownloadsUpdates(enabled);
    Logger::update().info("自動ダウンロード: %s",
                          enabled ? QStringLiteral("有効") : QStringLiteral("無効"));
    emit automaticallyDownloadsUpdatesChanged();
}

void UpdateManager::start() {
    if (const auto failure = updater_->start()) {
        Logger::update().error("アップデーターの起動に失敗しました: %s", *failure);
        return;
    }
    Logger::update().info("アップデーターを起動しました");
    if (const auto feed = updater_->feedUrl())
        Logger::update().info("Feed URL: %s", feed->toString(QUrl::FullyEncoded));
    else
        Logger::update().error("Feed URLが設定されていません");
}

void UpdateManager::checkForUpdates() {
    if (isChecking_) {
        Logger::update().debug("既にアップデート確認中");
        return;
    }
    Logger::update().info("アップデートを確認中...");
    isChecking_ = true;
    // The busy signals go out before the updater is called, because the updater may answer
    // synchronously, for instance without a feed. Observers therefore see busy before idle.
    emit isCheckingForUpdatesChanged();
    emit stateChanged();
    std::weak_ptr<UpdateManager*> weak = self_;
    updater_->checkForUpdates([weak](const UpdateCheckResult& result) {
        const auto self = weak.lock();
        // The callback reaches the manager only through the weak pointer. After the destructor
        // nulls the pointee, a late answer finds nothing or null and is dropped.
        if (!self || !*self)
            return;
        (*self)->finishCheck(result);
    });
}

void UpdateManager::finishCheck(const UpdateCheckResult& result) {
    // An answer with no check pending is ignored.
    if (!isChecking_)
        return;
    isChecking_ = false;
    if (result.kind == UpdateCheckResult::Kind::Failed) {
        // A failure keeps the previous check time; only a real answer clears the failure text and
        // stamps the scheduler's current time.
        lastFailure_ = result.error.isEmpty() ? QStringLiteral("不明なエラー") : result.error;
        Logger::update().error("アップデートの確認に失敗しました: %s", lastFailure_);
    } else {
        lastFailure_.clear();
        lastCheck_ = MainThread::scheduler().currentDateTime();
        Logger::update().info("アップデートの確認が完了しました");
    }
    emit isCheckingForUpdatesChanged();
    // Emitted on failure too, because lastCheckFailure shares this notification.
    emit lastUpdateCheckChanged();
    emit stateChanged();
}

UpdateCheckState UpdateManager::state() const {
    UpdateCheckState state;
    state.isChecking = isCheckingForUpdates();
    state.canCheck = canCheckForUpdates();
    state.currentVersion = currentVersion();
    state.lastCheck = lastUpdateCheck();
    state.lastFailure = lastCheckFailure();
    state.hasFeed = hasUpdateFeed();
    return state;
}

} // namespace quillory
