#pragma once

#include <memory>

namespace quillory {

class HistoryManager;
class SettingsManager;
class SettingsPageServices;
class ShortcutRegistrationBridge;
class UpdateManager;
class WhisperModelStatusBridge;

// Fills the settings pages' ports with the program's real parts: each page reaches its manager
// through an adapter made here, when the settings window is first opened.
class SettingsPageServicesFactory {
public:
    SettingsPageServicesFactory() = delete;

    // The registration record and the model status are shared with the rest of the program;
    // the other ports are made for the pages alone.
    static std::shared_ptr<SettingsPageServices>
    create(SettingsManager& settings, HistoryManager& history, UpdateManager& updates,
           std::shared_ptr<ShortcutRegistrationBridge> shortcutRegistration,
           std::shared_ptr<WhisperModelStatusBridge> whisperModelStatus);
};

} // namespace quillory
