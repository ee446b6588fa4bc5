/*
 * Builds the record of shared components. `later` defers main-thread work behind the weak `alive`
 * handle, so deferred work is skipped once the owner is gone.
 */
#include "app/AppComponents.h"

#include "app/DesktopBridge.h"
#include "common/MainThread.h"
#include "coordinators/RecordingCoordinator.h"
#include "managers/HotkeyManager.h"
#include "managers/PermissionManager.h"
#include "managers/PressCapture.h"
#include "managers/ShortcutFaultTracker.h"
#include "managers/SpeechRecognizer.h"
#include "managers/TextInputManager.h"
#include "managers/TrayMenuManager.h"
#include "managers/WhisperModelLoadStatus.h"
#include "managers/WhisperRecognizer.h"
#include "models/SettingsManager.h"
#include "platform/AutostartEntry.h"
#include "platform/EscapeKeyMonitor.h"
#include "state/RecordingState.h"
#include "views/FloatingPillWindowController.h"
#include "views/SettingsPageServices.h"
#include "views/SettingsWindowController.h"

namespace quillory {

// Members are initialised in declaration order, so `autostart` already holds the entry when the
// settings manager's fallback captures its raw pointer. The fallback keeps only that pointer, and
// the entry is owned here.
AppComponents::AppComponents(std::unique_ptr<AutostartEntry> autostartEntry,
                             HistoryManager& history, UpdateManager& update)
    : autostart(std::move(autostartEntry))
    // What the login-start switch takes when the stored settings cannot tell it.
    , settingsManager(std::make_unique<SettingsManager>(
          UserDefaults::standard(), [entry = autostart.get()] { return entry->isEnabled(); }))
    , historyManager(history)
    , updateManager(update)
    , whisperModelStatus(std::make_unique<WhisperModelLoadStatus>()) {}

AppComponents::~AppComponents() = default;

void AppComponents::later(std::function<void()> work) const {
    // The weak handle is copied into the task and locked only when it runs. An owner that is gone
    // by then, or an `alive` that was never set, makes the task do nothing.
    MainThread::post([owner = alive, work = std::move(work)] {
        if (auto self = owner.lock())
            work();
    });
}

} // namespace quillory
