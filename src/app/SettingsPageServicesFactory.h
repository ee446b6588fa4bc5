#pragma once

#include <memory>

namespace quillory {

class AccessibilityPermissionPort;
class HistoryManager;
class SettingsManager;
class SettingsPageServices;
class ShortcutRegistrationPort;
class UpdateManager;
class WhisperModelStatusPort;

// Fills the settings pages' ports with the program's real parts: each page reaches its manager
// through an adapter made here, when the settings window is first opened.
class SettingsPageServicesFactory {
public:
    SettingsPageServicesFactory() = delete;

    // The managers that serve as ports (those handed in and the shared ones) are not owned and
    // outlive the pages; the other ports are made for the pages alone.
    static std::shared_ptr<SettingsPageServices>
    create(SettingsManager& settings, HistoryManager& history, UpdateManager& updates,
           ShortcutRegistrationPort* shortcutRegistration,
           WhisperModelStatusPort* whisperModelStatus,
           AccessibilityPermissionPort* accessibilityPermission);
};

} // namespace quillory
