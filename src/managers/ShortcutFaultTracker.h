#pragma once

#include "models/ShortcutFault.h"
#include "models/ShortcutSlot.h"
#include "models/ShortcutTriple.h"
#include "ports/ShortcutRegistrationPort.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace quillory {

struct AppSettings;
class HotkeyManager;
class SettingsManager;

// Follows why each of the three global shortcuts does not fire, if it does not
// (ShortcutFault). Publishes the ones the desktop refused to the shortcuts page with the reason for
// each row, tells the tray the faults of push-to-talk and paste-last, and asks for one desktop
// notification per turn of the main thread naming every shortcut that the desktop newly refused
// (at start-up or after a change; the same refused combination is not announced twice), each
// with its reason. A shortcut the program's rules turn down is left to its row and the tray.
// Main thread only.
class ShortcutFaultTracker : public ShortcutRegistrationPort {
    Q_OBJECT

public:
    ShortcutFaultTracker(HotkeyManager& pushToTalk, HotkeyManager& handsFree,
                         HotkeyManager& pasteLast, SettingsManager& settings);

    QMap<QString, ShortcutFault> refused() const override { return refused_; }
    // The field prefixes of the shortcuts the desktop refused, in the order of the rows.
    QStringList refusedFields() const;
    ShortcutFault fault(ShortcutSlot slot) const;

    static QString notificationTitle();
    // 「録音」（Alt + Space） は他のアプリが使用中です。, grouped by reason, one entry per refused
    // shortcut, and the way to the settings page.
    static QString
    notificationMessage(const std::vector<std::pair<ShortcutSlot, ShortcutFault>>& refused,
                        const AppSettings& settings);

signals:
    // A registration attempt of a shortcut, or a later answer of the desktop, left a fault other
    // than the one last told (told at the first such moment, whatever the fault).
    void faultChanged(ShortcutSlot slot, ShortcutFault fault);
    // The turn's desktop notification about the newly refused shortcuts.
    void notificationRequested(const QString& title, const QString& message);

private:
    struct Entry {
        ShortcutSlot slot;
        HotkeyManager* manager;
        std::optional<ShortcutTriple> announced;
        ShortcutFault fault = ShortcutFault::None;
        // What faultChanged last told.
        std::optional<ShortcutFault> told;
    };

    void handle(std::size_t index, bool refused);
    void publish();
    void flush();

    SettingsManager& settings_;
    std::array<Entry, 3> entries_;
    QMap<QString, ShortcutFault> refused_;
    std::vector<ShortcutSlot> pending_;
};

} // namespace quillory
