/*
 * Rebuilds the QML-facing objects whenever a port that feeds one is set: the old object goes, the
 * pointer is replaced, a new object is made over a non-null port, and the change signal is sent.
 * The other ports are plain pointer stores in the header.
 */
#include "views/SettingsPageServices.h"

#include "platform/Pasteboard.h"
#include "platform/UrlOpener.h"
#include "ports/AccessibilityPermissionPort.h"
#include "ports/CustomInstructionsPort.h"
#include "ports/MicrophonePort.h"
#include "ports/ShortcutRegistrationPort.h"
#include "ports/UpdateCheckPort.h"
#include "ports/UsageStatsPort.h"
#include "ports/WhisperModelCachePort.h"
#include "ports/WhisperModelStatusPort.h"
#include "views/LanguageModelList.h"
#include "views/MicrophoneViewModel.h"
#include "views/ShortcutRegistration.h"
#include "views/WhisperModelCache.h"

namespace quillory {

SettingsPageServices::SettingsPageServices(SettingsManager& settingsManager, QObject* parent)
    : QObject(parent)
    , settingsManager_(&settingsManager) {}

// Defined here rather than in the header because the unique_ptr members need their complete types,
// included above, to be destroyed.
SettingsPageServices::~SettingsPageServices() = default;

void SettingsPageServices::setMicrophonePort(MicrophonePort* port) {
    // The model listens to the port: it goes before the port it observes.
    microphone_.reset();
    microphonePort_ = port;
    // Setting null clears a previous object rather than keeping it.
    if (microphonePort_)
        microphone_ = std::make_unique<MicrophoneViewModel>(*microphonePort_);
    // Sent on every call, even when the same port is set again, since a fresh object replaces the
    // old one either way.
    emit microphoneChanged();
}

void SettingsPageServices::setWhisperModelCachePort(WhisperModelCachePort* port) {
    whisperModelCache_.reset();
    whisperModelCachePort_ = port;
    if (whisperModelCachePort_)
        whisperModelCache_ = std::make_unique<WhisperModelCache>(*whisperModelCachePort_);
    emit whisperModelCacheChanged();
}

void SettingsPageServices::setCustomInstructionsPort(CustomInstructionsPort* port) {
    languageModels_.reset();
    customInstructionsPort_ = port;
    if (customInstructionsPort_)
        languageModels_ = std::make_unique<LanguageModelList>(*customInstructionsPort_);
    emit languageModelsChanged();
}

void SettingsPageServices::setShortcutRegistrationPort(ShortcutRegistrationPort* port) {
    shortcutRegistration_.reset();
    shortcutRegistrationPort_ = port;
    if (shortcutRegistrationPort_)
        shortcutRegistration_ = std::make_unique<ShortcutRegistration>(*shortcutRegistrationPort_);
    emit shortcutRegistrationChanged();
}

} // namespace quillory
