#pragma once

#include "app/FieldWatch.h"
#include "app/ShortcutTripleWatch.h"
#include "common/Subscription.h"
#include "managers/MenuBarManagerDelegate.h"
#include "models/AppSettings.h"
#include "platform/AutostartEntry.h"
#include "state/RecordingPhase.h"
#include "views/FloatingPillWindowDelegate.h"
#include "views/WhisperModelStatus.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillory {

class AutostartEntry;
class CanberraSoundPlayer;
class DesktopBridge;
class EscapeKeyMonitor;
class FloatingPillWindowController;
class HistoryBridge;
class HistoryManager;
class HotkeyManager;
class KeySynthesizer;
class MenuBarManager;
class Pasteboard;
class PermissionManager;
class PostProcessingBridge;
class RecordingCoordinator;
class RecordingState;
class SettingsManager;
class SettingsPageServices;
class SettingsWindowController;
class ShortcutRegistrationBridge;
class WhisperRecognizer;
class SpeechRecognizer;
class SpeechRecognizerBridge;
class TextInputBridge;
class TextInputManager;
class UpdateManager;
class WhisperRecognizerPort;
class WhisperModelStatusBridge;
struct SupportedLanguage;

// Creates, wires and reconfigures every component of the running program: the tray menu, the
// three global shortcuts, both recognisers, text delivery, the recording state and coordinator,
// the pill and the settings window. Lives on the main thread for the whole run; every callback
// it hands out holds it weakly.
class AppDelegate : public QObject,
                    public MenuBarManagerDelegate,
                    public FloatingPillWindowDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
    Q_OBJECT
public:
    // Makes the Whisper recogniser; none: the real engine.
    using WhisperFactory = std::function<std::unique_ptr<WhisperRecognizerPort>()>;

    // Without a history, the shared one; the autostart entry defaults to the user's XDG autostart
    // folder.
    explicit AppDelegate(WhisperFactory makeWhisper = {}, HistoryManager* history = nullptr,
                         std::unique_ptr<AutostartEntry> autostart = {});
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // Another start of the program (the counterpart of a click on the Dock icon).
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Undoes what a running dictation did to the desktop and stops capture; called at quit.
    void applicationWillTerminate();

    void menuBarDidSelectSettings() override;
    void menuBarDidSelectHistory() override;
    void menuBarDidSelectLanguage(const QString& code) override;
    void menuBarDidSelectMicrophone(const QString& deviceId) override;
    void menuBarDidSelectCheckForUpdates() override;
    void menuBarDidSelectPasteLastTranscription() override;
    void menuBarDidSelectQuit() override;

    void floatingPillDidStartRecording() override;
    void floatingPillDidStopRecording() override;
    void floatingPillDidCancelRecording() override;
    void floatingPillDidRequestShowHistory() override;
    void floatingPillDidRequestPasteLastTranscription() override;
    void floatingPillDidRequestSettings() override;
    void floatingPillDidRequestQuit() override;

    SettingsManager& settingsManager() { return *settingsManager_; }
    RecordingState* recordingState() { return recordingState_.get(); }
    MenuBarManager* menuBarManager() { return menuBarManager_.get(); }
    FloatingPillWindowController* floatingPillWindowController() {
        return floatingPillWindowController_.get();
    }
    bool showInDock() const { return showInDock_; }
    // Where the chosen Whisper model's load stands, as the general page shows it.
    const WhisperModelStatus& whisperModelStatus() const;
    // The settings pages' ports, once the settings window has been opened.
    SettingsPageServices* settingsPageServices() const { return settingsPageServices_.get(); }

private:
    void setupAutoUpdate();
    void setupStateAndCoordinator();
    void updateFloatingPillVisibility();
    void requestPermissions();
    void setupHotkey();
    void setupShortcutRegistration();
    // Tells the user, through the status item, when the settings cannot be stored.
    void reportSettingsSaveFailures();
    void setupHandsFreeHotkey(const AppSettings& settings);
    void setupLastTranscriptionHotkey(const AppSettings& settings);
    void registerPushToTalk(const AppSettings& settings);
    void pasteLastTranscription();
    void setupTextInputManager(const AppSettings& settings);
    void setupSpeechLanguage(const QString& languageCode, bool log);
    void loadWhisperModelIfNeeded();
    // Shows the loading pill and loads the chosen model (after unloading the current one).
    void startModelLoad(bool unloadFirst);
    void setModelStatus(WhisperModelStatus::Phase phase, double progress = 0,
                        const QString& failureReason = {});
    void observeSettingsChanges();
    void observeShortcutNotifications();
    void handleStateChange(RecordingPhase phase);
    void handleSettingsChange(const AppSettings& settings);
    void handleModelChange(WhisperModel model, const AppSettings& settings);
    void updateDockVisibility(bool showInDock);
    // The stored switch is the truth; the session's autostart entry follows it.
    void applyLaunchAtLogin(bool enabled);
    // Opens the settings window on its default page, or rebuilt on the history page.
    void openSettings(bool historyPage);
    void quit();
    // Runs `work` on a later turn of the main thread if the delegate still exists.
    void later(std::function<void(AppDelegate&)> work);

    WhisperFactory makeWhisper_;
    std::unique_ptr<AutostartEntry> autostart_;
    std::unique_ptr<SettingsManager> settingsManager_;
    HistoryManager& historyManager_;
    UpdateManager& updateManager_;
    std::unique_ptr<MenuBarManager> menuBarManager_;
    std::unique_ptr<HotkeyManager> hotkeyManager_;
    std::unique_ptr<HotkeyManager> handsFreeHotkeyManager_;
    std::unique_ptr<HotkeyManager> lastTranscriptionHotkeyManager_;
    // Which of the three the system refused; shared with the settings pages.
    std::shared_ptr<ShortcutRegistrationBridge> shortcutRegistration_;
    std::unique_ptr<SpeechRecognizer> speechRecognizer_;
    std::unique_ptr<WhisperRecognizer> whisperEngineRecognizer_;
    std::unique_ptr<WhisperRecognizerPort> whisperRecognizer_;
    std::shared_ptr<KeySynthesizer> keySynthesizer_;
    std::shared_ptr<Pasteboard> pasteboard_;
    std::unique_ptr<TextInputManager> textInputManager_;
    std::unique_ptr<PermissionManager> permissionManager_;
    std::unique_ptr<EscapeKeyMonitor> escapeKeyMonitor_;
    std::unique_ptr<SpeechRecognizerBridge> speechBridge_;
    std::unique_ptr<TextInputBridge> textInputBridge_;
    std::unique_ptr<PostProcessingBridge> postProcessingBridge_;
    std::unique_ptr<HistoryBridge> historyBridge_;
    std::unique_ptr<DesktopBridge> desktopBridge_;
    std::unique_ptr<RecordingState> recordingState_;
    std::unique_ptr<RecordingCoordinator> recordingCoordinator_;
    // The model loads' progress and outcome for the settings pages; shared with them.
    std::shared_ptr<WhisperModelStatusBridge> whisperModelStatus_;
    // The settings pages' ports; made with the settings window and kept with it.
    std::shared_ptr<SettingsPageServices> settingsPageServices_;
    std::unique_ptr<SettingsWindowController> settingsWindowController_;
    std::unique_ptr<FloatingPillWindowController> floatingPillWindowController_;
    std::vector<Subscription> cancellables_;
    bool isWhisperModelLoaded_ = false;
    // Numbers the model loads; a load that failed or was replaced no longer matches, and its
    // reports are dropped.
    std::uint64_t modelLoadGeneration_ = 0;
    bool showInDock_ = true;

    FieldWatch<SpeechRecognitionEngine> engineWatch_;
    FieldWatch<WhisperModel> modelWatch_;
    FieldWatch<TextInputMethod> inputMethodWatch_;
    FieldWatch<QString> languageWatch_;
    FieldWatch<QString> microphoneWatch_;
    FieldWatch<bool> floatingBarWatch_;
    FieldWatch<bool> demoModeWatch_{false};
    FieldWatch<bool> dockWatch_;
    FieldWatch<bool> launchAtLoginWatch_;
    ShortcutTripleWatch handsFreeWatch_;
    ShortcutTripleWatch pushToTalkWatch_;
    ShortcutTripleWatch pasteLastWatch_;
};

} // namespace quillory
