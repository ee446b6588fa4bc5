#include "update/UpdateManager.h"

#include "common/AppInfo.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "update/AppcastUpdater.h"

namespace quillory {

UpdateManager::UpdateManager(std::unique_ptr<Updater> updater, QObject* parent)
    : QObject(parent)
    , updater_(std::move(updater)) {
    autoCheck_ = updater_->automaticallyChecksForUpdates();
    autoDownload_ = updater_->automaticallyDownloadsUpdates();
    updater_->setUpdateCheckInterval(checkIntervalSeconds);
    const auto feed = updater_->feedUrl();
    Logger::update().info("UpdateManager初期化完了 (Appcast URL: %s)",
                          feed ? feed->toString() : QStringLiteral("未設定"));
}

UpdateManager::~UpdateManager() {
    busyTimer_.cancel();
}

UpdateManager& UpdateManager::shared() {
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
    emit isCheckingForUpdatesChanged();
    updater_->checkForUpdates();
    busyTimer_ = MainThread::after(busySeconds, this, [this] {
        isChecking_ = false;
        lastCheck_ = MainThread::scheduler().currentDateTime();
        emit isCheckingForUpdatesChanged();
        emit lastUpdateCheckChanged();
    });
}

} // namespace quillory
