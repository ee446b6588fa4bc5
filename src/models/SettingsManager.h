#pragma once

#include "common/Published.h"
#include "common/UserDefaults.h"
#include "models/AppSettings.h"

#include <QObject>
#include <QVariantMap>

#include <functional>

namespace quillory {

// Owns the live settings record: loads it from the user defaults when created, publishes every
// assignment and stores the whole record after each one. Main thread only.
class SettingsManager : public QObject {
    Q_OBJECT
    // The record as a map keyed by field name (enumerations as their raw values), for views.
    Q_PROPERTY(QVariantMap settings READ settingsMap NOTIFY settingsChanged)

public:
    static constexpr const char* settingsKey = "quillory.settings";

    explicit SettingsManager(UserDefaults& defaults = UserDefaults::standard(),
                             QObject* parent = nullptr);

    const AppSettings& settings() const { return settings_.get(); }
    // Subscribers are told first (they still read the old record here), then the record is
    // stored and saved, then settingsChanged() is emitted. Also for an unchanged record.
    void setSettings(AppSettings settings);
    // Assigns a copy with `change` applied: how a single field is changed.
    void update(const std::function<void(AppSettings&)>& change);

    // Called at once with the current record, then with every assigned one.
    [[nodiscard]] Subscription subscribe(Published<AppSettings>::Subscriber subscriber);

    QVariantMap settingsMap() const;

signals:
    void settingsChanged();

private:
    AppSettings loadSettings() const;
    void saveSettings();

    UserDefaults& defaults_;
    Published<AppSettings> settings_;
};

} // namespace quillory
