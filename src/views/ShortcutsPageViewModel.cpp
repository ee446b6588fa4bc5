/*
 * Backs the shortcuts page, whose settings manager and services arrive as QML properties. Once per
 * services value, the services' accessibility port is asked whether key synthesis is allowed. The
 * reset writes the three default shortcuts field by field.
 */
#include "views/ShortcutsPageViewModel.h"

#include "models/AppSettings.h"
#include "models/SettingsManager.h"
#include "ports/AccessibilityPermissionPort.h"
#include "views/SettingsPageServices.h"

namespace quillory {

ShortcutsPageViewModel::ShortcutsPageViewModel(QObject* parent)
    : QObject(parent) {}

QObject* ShortcutsPageViewModel::settingsManagerObject() const {
    return settingsManager_.data();
}

void ShortcutsPageViewModel::setSettingsManager(QObject* manager) {
    // qobject_cast yields null for any other type, so passing an object that is not a
    // SettingsManager clears the manager.
    auto* typed = qobject_cast<SettingsManager*>(manager);
    if (typed == settingsManager_)
        return;
    settingsManager_ = typed;
    emit settingsManagerChanged();
}

void ShortcutsPageViewModel::setServices(SettingsPageServices* services) {
    if (services == services_)
        return;
    services_ = services;
    // A fresh token orphans the weak reference held by any answer still pending for the previous
    // services.
    check_ = std::make_shared<int>(0);
    auto* port = services_ ? services_->accessibilityPermissionPort() : nullptr;
    keySynthesis_ = port ? KeySynthesis::Checking : KeySynthesis::Missing;
    emit servicesChanged();
    // Both signals go out before the check starts, so a callback that answers at once still
    // follows the Checking notice.
    emit keySynthesisChanged();
    if (!port)
        return;
    std::weak_ptr<int> check = check_;
    QPointer<ShortcutsPageViewModel> self(this);
    port->checkAccessibility([self, check](bool granted) {
        // The answer is dropped when the model is gone or when setServices ran again after this
        // check began.
        if (!self || !check.lock())
            return;
        self->keySynthesis_ = granted ? KeySynthesis::Available : KeySynthesis::Missing;
        emit self->keySynthesisChanged();
    });
}

void ShortcutsPageViewModel::resetToDefaults() {
    // Without a manager the reset does nothing.
    if (!settingsManager_)
        return;
    const AppSettings& d = AppSettings::defaults();
    auto& m = *settingsManager_;
    m.update([&](AppSettings& s) { s.hotkeyKeyRaw = d.hotkeyKeyRaw; });
    m.update([&](AppSettings& s) { s.hotkeyModifiersRaw = d.hotkeyModifiersRaw; });
    m.update([&](AppSettings& s) { s.hotkeyTapCount = d.hotkeyTapCount; });
    m.update([&](AppSettings& s) { s.handsFreeHotkeyKeyRaw = d.handsFreeHotkeyKeyRaw; });
    m.update(
        [&](AppSettings& s) { s.handsFreeHotkeyModifiersRaw = d.handsFreeHotkeyModifiersRaw; });
    m.update([&](AppSettings& s) { s.handsFreeHotkeyTapCount = d.handsFreeHotkeyTapCount; });
    m.update(
        [&](AppSettings& s) { s.lastTranscriptionHotkeyKeyRaw = d.lastTranscriptionHotkeyKeyRaw; });
    m.update([&](AppSettings& s) {
        s.lastTranscriptionHotkeyModifiersRaw = d.lastTranscriptionHotkeyModifiersRaw;
    });
    m.update([&](AppSettings& s) {
        s.lastTranscriptionHotkeyTapCount = d.lastTranscriptionHotkeyTapCount;
    });
}

} // namespace quillory
