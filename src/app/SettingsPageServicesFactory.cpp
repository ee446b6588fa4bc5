/*
 * Builds a SettingsPageServices for the settings pages. Each port is wired to a shared manager, to
 * an object handed in by the caller, or to a small adapter made for this one set.
 */
#include "app/SettingsPageServicesFactory.h"

#include "managers/CustomInstructionsManager.h"
#include "managers/DictionaryManager.h"
#include "managers/HistoryManager.h"
#include "managers/HistoryStatsProvider.h"
#include "managers/MicrophoneManager.h"
#include "managers/ReplacementManager.h"
#include "managers/WhisperModelCacheReader.h"
#include "managers/WhisperRecognizer.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/QtPasteboard.h"
#include "update/UpdateManager.h"
#include "views/SettingsPageServices.h"

namespace quillory {

// Each call returns a new services object. The raw pointers handed in are stored as given, so the
// objects they point to must outlive it.
std::shared_ptr<SettingsPageServices> SettingsPageServicesFactory::create(
    SettingsManager& settings, HistoryManager& history, UpdateManager& updates,
    ShortcutRegistrationPort* shortcutRegistration, WhisperModelStatusPort* whisperModelStatus,
    AccessibilityPermissionPort* accessibilityPermission) {
    // Reads the folders afresh on every call and holds nothing: one for the program.
    static WhisperModelCacheReader whisperModelCache;
    // The settings manager is the only thing given to the constructor; every other port is set
    // afterwards.
    auto services = std::make_shared<SettingsPageServices>(settings);
    services->setMicrophonePort(&MicrophoneManager::shared());
    // Points at the function-local static reader, so every services object from this factory
    // shares one instance, built on the first call.
    services->setWhisperModelCachePort(&whisperModelCache);
    services->setCustomInstructionsPort(&CustomInstructionsManager::shared());
    services->setDictionaryPort(&WhisperRecognizer::sharedDictionaryManager());
    services->setReplacementPort(&ReplacementManager::shared());
    services->setHistoryPagePort(&history);
    // The pasteboard and the URL opener are made fresh on each call and are shared-owned by this
    // services object.
    services->setPasteboard(std::make_shared<QtPasteboard>());
    services->setUrlOpener(std::make_shared<DesktopUrlOpener>());
    services->setShortcutRegistrationPort(shortcutRegistration);
    services->setAccessibilityPermissionPort(accessibilityPermission);
    services->setUsageStatsPort(&HistoryStatsProvider::shared());
    services->setUpdateCheckPort(&updates);
    services->setWhisperModelStatusPort(whisperModelStatus);
    return services;
}

} // namespace quillory
