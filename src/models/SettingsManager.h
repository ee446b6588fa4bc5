#pragma once

#include "common/UserDefaults.h"
#include "models/AppSettings.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace quillory {

// Owns the live settings record: loads it from the user defaults when created, signals every
// assignment and stores the whole record after each one. Main thread only.
//
// Loading keeps every field it can read, also from a text that Qt's parser refuses as a whole: a
// field that cannot be read, or holds a value of no use (see AppSettings::recover), is logged by
// name and takes its default; the stored record is then kept aside before the first save rewrites
// it. A record found only under a damaged key is logged and the user-defaults file as it was kept
// aside the same way; the record itself is not taken. A login start that the user defaults do
// not tell (unreadable, null or absent in the record, or no record in user defaults that exist)
// follows the session's autostart entry instead of its default: only a fresh installation takes
// the default.
class SettingsManager : public QObject {
    Q_OBJECT
    // The record as a map keyed by field name (enumerations as their raw values), for views.
    Q_PROPERTY(QVariantMap settings READ settingsMap NOTIFY settingsChanged)

public:
    static constexpr const char* settingsKey = "quillory.settings";

    // `launchesAtLogin` answers whether the session starts the program at login now (its
    // autostart entry): what the login-start switch takes when a stored record cannot tell it.
    // Without it such a switch takes its default.
    explicit SettingsManager(UserDefaults& defaults = UserDefaults::standard(),
                             std::function<bool()> launchesAtLogin = {}, QObject* parent = nullptr);

    const AppSettings& settings() const { return settings_; }
    // settingsAboutToChange() is emitted first (its receivers still read the old record here),
    // then the record is stored and saved, then settingsChanged() is emitted. Also for an
    // unchanged record.
    void setSettings(AppSettings settings);
    // Assigns a copy with `change` applied: how a single field is changed.
    void update(const std::function<void(AppSettings&)>& change);

    QVariantMap settingsMap() const;

    // Whether loading took the login-start switch from the session because the stored settings
    // could not tell it. The autostart entry then already is as the switch says.
    bool launchAtLoginFromSession() const { return launchAtLoginFromSession_; }

    // Why loading left `slot` without a shortcut (ShortcutRepair), while the shortcut is still as
    // loading left it; none otherwise.
    std::optional<QString> shortcutNote(ShortcutSlot slot) const;

signals:
    // Every assignment, also of an equal record, before it is stored or saved: settings() still
    // reads the record it replaces. A receiver that needs the current record too reads it when
    // it connects.
    void settingsAboutToChange(const AppSettings& settings);
    // After the record is stored and saved: what views read.
    void settingsChanged();
    // An assigned record could not be stored; it stays in use until the program ends. Emitted
    // once per run of failed saves, with why (fit to show the user).
    void saveFailed(const QString& reason);

private:
    AppSettings loadSettings();
    void saveSettings();
    // With no record under its own key: tells of a record under another (damaged) key and notes
    // the user-defaults file for keeping aside; whether there was one.
    bool noteRecordUnderAnotherKey();
    // For a stored record whose login start could not be read: the switch as the session has it.
    void followSessionLaunchAtLogin(AppSettings& settings);
    // Writes what loading could not take as it was beside the user defaults; false when that
    // failed (then it must not be overwritten yet).
    bool keepDamagedAside();
    void reportSaveFailure(const QString& reason);

    // Stored bytes that could not be taken as they were, and the path whose name the copy kept
    // aside takes.
    struct Damaged {
        QString path;
        QByteArray bytes;
    };

    UserDefaults& defaults_;
    // Used and set while loading, so declared before `settings_`.
    std::function<bool()> launchesAtLogin_;
    bool launchAtLoginFromSession_ = false;
    // Kept aside before the first save rewrites them. Set while loading, so declared before
    // `settings_`.
    std::optional<Damaged> damaged_;
    bool saveFailing_ = false;
    // Set while loading, so declared before `settings_`.
    std::vector<ShortcutNote> shortcutNotes_;
    AppSettings settings_;
};

} // namespace quillory
