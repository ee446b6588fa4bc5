#include "models/SettingsManager.h"

#include "common/Logger.h"

#include <QJsonValue>

namespace quillory {

SettingsManager::SettingsManager(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , settings_(loadSettings()) {}

AppSettings SettingsManager::loadSettings() const {
    const QString key = QString::fromLatin1(settingsKey);
    const auto data = defaults_.data(key);
    QString reason;
    if (!data) {
        if (!defaults_.contains(key))
            return AppSettings::defaults();
        reason = QStringLiteral("データ値ではありません");
    } else if (auto decoded = AppSettings::decode(*data, &reason)) {
        return *decoded;
    }
    // The stored record stays as it is until the next assignment replaces it; leave a trace
    // of why every stored setting was dropped.
    Logger::settings().error("保存された設定を読み込めませんでした。既定値を使用します: %s",
                             reason);
    return AppSettings::defaults();
}

void SettingsManager::saveSettings() {
    defaults_.setData(QString::fromLatin1(settingsKey), settings_.get().encode());
}

void SettingsManager::setSettings(AppSettings settings) {
    settings_.set(std::move(settings));
    saveSettings();
    emit settingsChanged();
}

void SettingsManager::update(const std::function<void(AppSettings&)>& change) {
    AppSettings copy = settings_.get();
    change(copy);
    setSettings(std::move(copy));
}

Subscription SettingsManager::subscribe(Published<AppSettings>::Subscriber subscriber) {
    return settings_.subscribe(std::move(subscriber));
}

QVariantMap SettingsManager::settingsMap() const {
    return settings_.get().toJson().toVariantMap();
}

} // namespace quillory
