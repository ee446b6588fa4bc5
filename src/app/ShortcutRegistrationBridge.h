#pragma once

#include "common/Published.h"
#include "models/ShortcutFault.h"
#include "models/ShortcutSlot.h"
#include "models/ShortcutTriple.h"
#include "ports/ShortcutRegistrationPort.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillory {

class HotkeyManager;
class SettingsManager;

// Follows why each of the three global shortcuts does not fire, if it does not
// (ShortcutFault). Publishes the ones the desktop refused to the shortcuts page with the reason for
// each row, tells the tray the faults of push-to-talk and paste-last, and asks for one desktop
// notification per turn of the main thread naming every shortcut that the desktop newly refused
// (at start-up or after a change; the same refused combination is not announced twice), each
// with its reason. A shortcut the program's rules turn down is left to its row and the tray.
// Main thread only.
class ShortcutRegistrationBridge : public ShortcutRegistrationPort {
public:
    ShortcutRegistrationBridge(HotkeyManager& pushToTalk, HotkeyManager& handsFree,
                               HotkeyManager& pasteLast, SettingsManager& settings);
    ~ShortcutRegistrationBridge() override;

    Subscription
    subscribeRefused(std::function<void(const QMap<QString, ShortcutFault>&)> onChange) override;
    // The field prefixes of the shortcuts the desktop refused, in the order of the rows.
    QStringList refusedFields() const;
    ShortcutFault fault(ShortcutSlot slot) const;

    // Called when a registration attempt of a shortcut, or a later answer of the desktop, leaves
    // a fault other than the one last told (at the first such moment after it is set, whatever
    // the fault).
    std::function<void(ShortcutSlot slot, ShortcutFault fault)> onFaultChanged;
    std::function<void(const QString& title, const QString& message)> onNotify;

    static QString notificationTitle();
    // 「録音」（Alt + Space） は他のアプリが使用中です。, grouped by reason, one entry per refused
    // shortcut, and the way to the settings page.
    static QString
    notificationMessage(const std::vector<std::pair<ShortcutSlot, ShortcutFault>>& refused,
                        const AppSettings& settings);

private:
    struct Entry {
        ShortcutSlot slot;
        HotkeyManager* manager;
        std::optional<ShortcutTriple> announced;
        ShortcutFault fault = ShortcutFault::None;
        // What onFaultChanged was last told.
        std::optional<ShortcutFault> told;
        Subscription subscription;
    };

    void handle(std::size_t index, bool refused);
    void publish();
    void flush();

    SettingsManager& settings_;
    std::array<Entry, 3> entries_;
    Published<QMap<QString, ShortcutFault>> refused_;
    std::vector<ShortcutSlot> pending_;
    std::shared_ptr<ShortcutRegistrationBridge*> self_;
};

} // namespace quillory
