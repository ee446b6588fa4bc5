#include "models/SettingsManager.h"

#include "common/Logger.h"
#include "common/PrivateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace quillory {

SettingsManager::SettingsManager(UserDefaults& defaults, std::function<bool()> launchesAtLogin,
                                 QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , launchesAtLogin_(std::move(launchesAtLogin))
    , settings_(loadSettings()) {}

namespace {

// A JSON value as text. A document holds only objects and arrays: the value is written as the one
// element of an array, whose brackets are then dropped.
QByteArray jsonText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

AppSettings SettingsManager::loadSettings() {
    const QString key = QString::fromLatin1(settingsKey);
    if (!defaults_.contains(key)) {
        AppSettings settings = AppSettings::defaults();
        // Only a fresh installation has no user defaults at all. Otherwise the record is under a
        // damaged key, was lost with a damaged file (perhaps at an earlier start, whose writes
        // then left a file without it), or was never stored; none of these can tell the login
        // start, and its default would create the session's entry.
        const bool underAnotherKey = noteRecordUnderAnotherKey();
        if (underAnotherKey || defaults_.lostEntries() || defaults_.foundStore())
            followSessionLaunchAtLogin(settings);
        return settings;
    }
    const auto data = defaults_.data(key);
    const QString asidePath = QFileInfo(defaults_.filePath()).absolutePath() + QLatin1Char('/') +
                              QLatin1String(settingsKey);
    QString reason;
    if (!data) {
        reason = QStringLiteral("データ値ではありません");
        damaged_ = Damaged{asidePath, jsonText(defaults_.storedEntry(key))};
    } else {
        AppSettings::Repairs repairs;
        if (std::optional<AppSettings> settings = AppSettings::recover(*data, repairs)) {
            if (!repairs.textFailure.isEmpty())
                Logger::settings().error(
                    "保存された設定の一部を読み込めません。読み込める項目を使用します: %s",
                    repairs.textFailure);
            for (const auto& repair : repairs.unreadable)
                Logger::settings().error(
                    "保存された設定項目を読み込めません。既定値を使用します: %s",
                    repair.description);
            for (const auto& repair : repairs.replaced)
                Logger::settings().error("保存された設定項目の値を使えません: %s",
                                         repair.description);
            if (!repairs.isEmpty())
                damaged_ = Damaged{asidePath, *data};
            shortcutNotes_ = std::move(repairs.shortcutNotes);
            // Null or absent says no more than unreadable.
            const QString loginStart = QStringLiteral("launchAtLogin");
            if (repairs.isUnreadable(loginStart) || repairs.unset.contains(loginStart))
                followSessionLaunchAtLogin(*settings);
            return *settings;
        }
        reason = repairs.textFailure;
        damaged_ = Damaged{asidePath, *data};
    }
    // Nothing of the stored record could be used; it stays stored until the next assignment,
    // which keeps it aside first.
    Logger::settings().error("保存された設定を読み込めませんでした。既定値を使用します: %s",
                             reason);
    AppSettings settings = AppSettings::defaults();
    followSessionLaunchAtLogin(settings);
    return settings;
}

void SettingsManager::followSessionLaunchAtLogin(AppSettings& settings) {
    // The switch is on by default: taking the default would bring the autostart entry back for a
    // user who had turned login start off. The session's entry is what the switch last set.
    if (!launchesAtLogin_)
        return;
    settings.launchAtLogin = launchesAtLogin_();
    launchAtLoginFromSession_ = true;
    Logger::settings().info(
        "ログイン時起動の設定を読み込めないため、自動起動エントリの有無に合わせます: %{bool}d",
        settings.launchAtLogin);
}

bool SettingsManager::noteRecordUnderAnotherKey() {
    // The record is the only data value kept in the user defaults: one under another key is the
    // record under a damaged key. It is not taken on a guess, but told, and the file as it was is
    // kept aside before the first save rewrites it (its entries all stay in it meanwhile).
    QStringList keys;
    for (const QString& key : defaults_.keys()) {
        if (defaults_.data(key))
            keys.append(key);
    }
    if (keys.isEmpty())
        return false;
    Logger::settings().error(
        "設定のキーが見つからず、別のキーに設定データがあります。既定値を使用します: %s",
        keys.join(QStringLiteral(", ")));
    QFile file(defaults_.filePath());
    if (file.open(QIODevice::ReadOnly))
        damaged_ = Damaged{defaults_.filePath(), file.readAll()};
    return true;
}

bool SettingsManager::keepDamagedAside() {
    if (!PrivateFile::keepAside(damaged_->path, damaged_->bytes, Logger::settings()))
        return false;
    damaged_.reset();
    return true;
}

void SettingsManager::saveSettings() {
    if (damaged_ && !keepDamagedAside()) {
        // Overwriting now would lose what could not be read; the next change tries again.
        reportSaveFailure(QStringLiteral("読み込めなかった設定を退避できません: ") +
                          QFileInfo(defaults_.filePath()).absolutePath());
        return;
    }
    defaults_.setData(QString::fromLatin1(settingsKey), settings_.encode());
    if (defaults_.lastWriteSucceeded()) {
        saveFailing_ = false;
        return;
    }
    reportSaveFailure(defaults_.filePath() + QStringLiteral(" (") + defaults_.lastWriteFailure() +
                      QLatin1Char(')'));
}

void SettingsManager::reportSaveFailure(const QString& reason) {
    if (!saveFailing_)
        emit saveFailed(reason);
    saveFailing_ = true;
}

void SettingsManager::setSettings(AppSettings settings) {
    // A note speaks of the shortcut loading left; once that changes, it is stale.
    std::erase_if(shortcutNotes_, [&](const ShortcutNote& note) {
        return shortcutTriple(note.slot, settings) != shortcutTriple(note.slot, settings_);
    });
    emit settingsAboutToChange(settings);
    settings_ = std::move(settings);
    saveSettings();
    emit settingsChanged();
}

void SettingsManager::update(const std::function<void(AppSettings&)>& change) {
    AppSettings copy = settings_;
    change(copy);
    setSettings(std::move(copy));
}

std::optional<QString> SettingsManager::shortcutNote(ShortcutSlot slot) const {
    for (const ShortcutNote& note : shortcutNotes_) {
        if (note.slot == slot)
            return note.message;
    }
    return std::nullopt;
}

QVariantMap SettingsManager::settingsMap() const {
    return settings_.toJson().toVariantMap();
}

} // namespace quillory
