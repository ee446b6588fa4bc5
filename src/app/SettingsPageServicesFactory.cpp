#include "app/SettingsPageServicesFactory.h"

#include "app/CustomInstructionsBridge.h"
#include "app/DictionaryBridge.h"
#include "app/HistoryPageBridge.h"
#include "app/LanguageModelListBridge.h"
#include "app/OllamaConnectionBridge.h"
#include "app/ReplacementBridge.h"
#include "common/UserDefaults.h"
#include "managers/CustomInstructionsManager.h"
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

std::shared_ptr<SettingsPageServices> SettingsPageServicesFactory::create(
    SettingsManager& settings, HistoryManager& history, UpdateManager& updates,
    ShortcutRegistrationPort* shortcutRegistration, WhisperModelStatusPort* whisperModelStatus,
    AccessibilityPermissionPort* accessibilityPermission) {
    // Reads the folders afresh on every call and holds nothing: one for the program.
    static WhisperModelCacheReader whisperModelCache;
    auto services = std::make_shared<SettingsPageServices>(settings);
    services->setMicrophonePort(&MicrophoneManager::shared());
    services->setWhisperModelCachePort(&whisperModelCache);
    services->setLanguageModelListPort(
        std::make_shared<LanguageModelListBridge>(CustomInstructionsManager::shared()));
    services->setDictionaryPort(
        std::make_shared<DictionaryBridge>(WhisperRecognizer::sharedDictionaryManager()));
    services->setReplacementPort(std::make_shared<ReplacementBridge>(ReplacementManager::shared(),
                                                                     UserDefaults::standard()));
    services->setHistoryPagePort(
        std::make_shared<HistoryPageBridge>(history, std::make_unique<QtPasteboard>()));
    services->setCustomInstructionsPort(
        std::make_shared<CustomInstructionsBridge>(CustomInstructionsManager::shared()));
    services->setOllamaConnectionPort(
        std::make_shared<OllamaConnectionBridge>(CustomInstructionsManager::shared()));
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
