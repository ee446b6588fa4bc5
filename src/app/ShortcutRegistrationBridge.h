#pragma once

#include "common/Published.h"
#include "models/ShortcutTriple.h"
#include "views/ShortcutRegistrationPort.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace quillory {

class HotkeyManager;
class SettingsManager;

// Follows whether the system took each of the three global shortcuts. Publishes the refused ones
// to the shortcuts page, tells the tray whether push-to-talk is refused, and asks for one desktop
// notification per turn of the main thread naming every shortcut that was newly refused (at
// start-up or after a change; the same refused combination is not announced twice).
// Main thread only.
class ShortcutRegistrationBridge : public ShortcutRegistrationPort {
public:
    ShortcutRegistrationBridge(HotkeyManager& pushToTalk, HotkeyManager& handsFree,
                               HotkeyManager& pasteLast, SettingsManager& settings);
    ~ShortcutRegistrationBridge() override;

    Subscription subscribeRefused(std::function<void(const QStringList&)> onChange) override;
    const QStringList& refusedFields() const { return refused_.get(); }

    std::function<void(bool refused)> onPushToTalkRefusedChanged;
    std::function<void(const QString& title, const QString& message)> onNotify;

    static QString notificationTitle();
    // 「録音」（Alt + Space）, one per refused shortcut, and the way to the settings page.
    static QString notificationMessage(const QStringList& fields, const AppSettings& settings);

private:
    struct Entry {
        QString field;
        HotkeyManager* manager;
        ShortcutTriple (*triple)(const AppSettings&);
        std::optional<ShortcutTriple> announced;
        bool refused = false;
        Subscription subscription;
    };

    void handle(std::size_t index, bool refused);
    void flush();

    SettingsManager& settings_;
    std::array<Entry, 3> entries_;
    Published<QStringList> refused_;
    QStringList pending_;
    std::shared_ptr<ShortcutRegistrationBridge*> self_;
};

} // namespace quillory
