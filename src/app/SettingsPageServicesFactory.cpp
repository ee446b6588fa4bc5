#include "app/SettingsPageServicesFactory.h"

#include "app/AccessibilityPermissionBridge.h"
#include "app/MicrophoneBridge.h"
#include "app/ShortcutRegistrationBridge.h"
#include "app/UpdateCheckBridge.h"
#include "app/UsageStatsBridge.h"
#include "app/WhisperModelCacheBridge.h"
#include "app/WhisperModelStatusBridge.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/DictionaryManager.h"
#include "managers/HistoryManager.h"
#include "managers/HistoryStatsProvider.h"
#include "managers/MicrophoneManager.h"
#include "managers/ReplacementManager.h"
#include "managers/WhisperRecognizer.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/QtPasteboard.h"
#include "views/SettingsPageServices.h"

namespace quillory {

std::shared_ptr<SettingsPageServices> SettingsPageServicesFactory::create(
    SettingsManager& settings, HistoryManager& history, UpdateManager& updates,
    std::shared_ptr<ShortcutRegistrationBridge> shortcutRegistration,
    std::shared_ptr<WhisperModelStatusBridge> whisperModelStatus) {
    auto services = std::make_shared<SettingsPageServices>(settings);
    services->setMicrophonePort(std::make_shared<MicrophoneBridge>(MicrophoneManager::shared()));
    services->setWhisperModelCachePort(std::make_shared<WhisperModelCacheBridge>());
    services->setCustomInstructionsPort(&CustomInstructionsManager::shared());
    services->setDictionaryPort(&WhisperRecognizer::sharedDictionaryManager());
    services->setReplacementPort(&ReplacementManager::shared());
    services->setHistoryPagePort(&history);
    services->setPasteboard(std::make_shared<QtPasteboard>());
    services->setUrlOpener(std::make_shared<DesktopUrlOpener>());
    services->setShortcutRegistrationPort(std::move(shortcutRegistration));
    services->setAccessibilityPermissionPort(std::make_shared<AccessibilityPermissionBridge>());
    services->setUsageStatsPort(std::make_shared<UsageStatsBridge>(HistoryStatsProvider::shared()));
    services->setUpdateCheckPort(std::make_shared<UpdateCheckBridge>(updates));
    services->setWhisperModelStatusPort(std::move(whisperModelStatus));
    return services;
}

} // namespace quillory
