#pragma once

#include "common/Subscription.h"

#include <functional>
#include <memory>
#include <vector>

namespace quillory {

class AutostartEntry;
class DesktopBridge;
class EscapeKeyMonitor;
class FloatingPillWindowController;
class HistoryManager;
class HotkeyManager;
class KeySynthesizer;
class TrayMenuManager;
class Pasteboard;
class PermissionManager;
class PressCapture;
class RecordingCoordinator;
class RecordingState;
class SettingsManager;
class SettingsPageServices;
class SettingsWindowController;
class ShortcutFaultTracker;
class SpeechRecognizer;
class TextInputManager;
class UpdateManager;
class WhisperModelLoadStatus;
class WhisperRecognizer;
class WhisperRecognizerPort;

// Everything the application class owns, in the order it is built and torn down in reverse.
// The application's sections (shortcuts, settings reactions, model loading, the pill's relays)
// reach one another's parts through it instead of holding the application. Main thread only.
struct AppComponents {
    AppComponents(std::unique_ptr<AutostartEntry> autostart, HistoryManager& history,
                  UpdateManager& update);
    ~AppComponents();
    AppComponents(const AppComponents&) = delete;
    AppComponents& operator=(const AppComponents&) = delete;

    // Runs `work` on a later turn of the main thread if the owner still exists then.
    void later(std::function<void()> work) const;

    // The owner's lifetime: callbacks handed to other components hold it weakly and do nothing
    // once the owner is gone, or has left the display at the end. Set when the owner starts.
    std::weak_ptr<void> alive;

    std::unique_ptr<AutostartEntry> autostart;
    std::unique_ptr<SettingsManager> settingsManager;
    HistoryManager& historyManager;
    UpdateManager& updateManager;
    std::unique_ptr<TrayMenuManager> trayMenuManager;
    // The microphone of both recognisers, started by the shortcuts' presses on their own thread:
    // declared before the shortcuts and the recognisers, so that it outlives them.
    std::unique_ptr<PressCapture> pressCapture;
    std::unique_ptr<HotkeyManager> hotkeyManager;
    std::unique_ptr<HotkeyManager> handsFreeHotkeyManager;
    std::unique_ptr<HotkeyManager> lastTranscriptionHotkeyManager;
    // Which of the three do not fire, and why; the settings pages read it too.
    std::unique_ptr<ShortcutFaultTracker> shortcutRegistration;
    std::unique_ptr<SpeechRecognizer> speechRecognizer;
    std::unique_ptr<WhisperRecognizerPort> whisperRecognizer;
    // The same recogniser when it is the real one (the tests hand in a fake): the program's end
    // stops its download through it.
    WhisperRecognizer* whisperEngineRecognizer = nullptr;
    std::shared_ptr<KeySynthesizer> keySynthesizer;
    std::shared_ptr<Pasteboard> pasteboard;
    std::unique_ptr<TextInputManager> textInputManager;
    std::unique_ptr<PermissionManager> permissionManager;
    std::unique_ptr<EscapeKeyMonitor> escapeKeyMonitor;
    std::unique_ptr<DesktopBridge> desktopBridge;
    std::unique_ptr<RecordingState> recordingState;
    std::unique_ptr<RecordingCoordinator> recordingCoordinator;
    // The model loads' progress and outcome for the settings pages.
    std::unique_ptr<WhisperModelLoadStatus> whisperModelStatus;
    // The settings pages' ports; made with the settings window and kept with it.
    std::shared_ptr<SettingsPageServices> settingsPageServices;
    std::unique_ptr<SettingsWindowController> settingsWindowController;
    std::unique_ptr<FloatingPillWindowController> floatingPillWindowController;
    std::vector<Subscription> cancellables;
    bool showInTaskbar = true;
};

} // namespace quillory
