#include "app/QuilloryApplication.h"
#include "platform/KeySynthesizer.h"

#include "app/DesktopBridge.h"
#include "app/RecordingPillRelay.h"
#include "app/SettingsChangeHandler.h"
#include "app/SettingsPageServicesFactory.h"
#include "app/ShortcutHandlers.h"
#include "app/WhisperModelLoadController.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "coordinators/RecordingCoordinator.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/HistoryManager.h"
#include "managers/HotkeyManager.h"
#include "managers/MicrophoneManager.h"
#include "managers/PermissionManager.h"
#include "managers/PressCapture.h"
#include "managers/ReplacementManager.h"
#include "managers/ShortcutFaultTracker.h"
#include "managers/SpeechRecognizer.h"
#include "managers/TextInputManager.h"
#include "managers/TrayMenuManager.h"
#include "managers/WhisperModelLoadStatus.h"
#include "managers/WhisperRecognizer.h"
#include "models/SettingsManager.h"
#include "platform/CanberraSoundPlayer.h"
#include "platform/EscapeKeyMonitor.h"
#include "platform/TrayStatusItem.h"
#include "platform/X11ActiveWindowInfo.h"
#include "platform/XdgAutostartEntry.h"
#include "state/RecordingState.h"
#include "update/UpdateManager.h"
#include "views/Appearance.h"
#include "views/FloatingPillWindowController.h"
#include "views/Fonts.h"
#include "views/SettingsNavigationItem.h"
#include "views/SettingsPageServices.h"
#include "views/SettingsWindowController.h"
#include "views/TrayIconEngine.h"

#include <QApplication>

#include <algorithm>
#include <chrono>

namespace quillory {

namespace {

// How long the end of the program waits for the text of a dictation still being recognised, and
// then, with a bound of their own, for the history saves: a text that comes at the end of the
// first wait is still saved.
constexpr std::chrono::seconds recognitionBound{5};
constexpr std::chrono::seconds historySaveBound{3};

} // namespace

QuilloryApplication::QuilloryApplication(WhisperFactory makeWhisper, HistoryManager* history,
                                         std::unique_ptr<AutostartEntry> autostart)
    : makeWhisper_(std::move(makeWhisper))
    , app_(autostart ? std::move(autostart)
                     : std::make_unique<XdgAutostartEntry>(XdgAutostartEntry::forCurrentUser()),
           history ? *history : HistoryManager::shared(), UpdateManager::shared()) {
    shortcuts_ = std::make_unique<ShortcutHandlers>(app_);
    modelLoading_ = std::make_unique<WhisperModelLoadController>(app_);
    pillRelay_ = std::make_unique<RecordingPillRelay>(app_);
    settingsReactions_ =
        std::make_unique<SettingsChangeHandler>(app_, *shortcuts_, *modelLoading_, *pillRelay_);
}

QuilloryApplication::~QuilloryApplication() {
    // Before the parts go: one torn down may still call back into its section.
    sectionsAlive_.reset();
}

void QuilloryApplication::later(std::function<void(QuilloryApplication&)> work) {
    std::weak_ptr<QuilloryApplication> weak = weak_from_this();
    MainThread::post([weak, work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

void QuilloryApplication::start() {
    app_.alive = sectionsAlive_;
    const AppSettings settings = app_.settingsManager->settings();
    Logger::settings().info("アプリケーション起動");
    settingsReactions_->updateTaskbarVisibility(settings.showInTaskbar);
    // A switch taken from the session's entry has nothing to bring in line; the entry, which may
    // start another copy of the program, is left as the user has it.
    if (!app_.settingsManager->launchAtLoginFromSession())
        settingsReactions_->applyLaunchAtLogin(settings.launchAtLogin);

    app_.trayMenuManager = std::make_unique<TrayMenuManager>(
        // The tray shows the views' icon: the symbol on a disc that reads on dark and light panels.
        [] { return std::make_unique<TrayStatusItem>(&TrayIconEngine::icon); },
        [] { return Appearance::shared().systemRed(); });
    app_.hotkeyManager = std::make_unique<HotkeyManager>();
    app_.handsFreeHotkeyManager = std::make_unique<HotkeyManager>();
    app_.lastTranscriptionHotkeyManager = std::make_unique<HotkeyManager>();
    shortcuts_->setupShortcutRegistration();
    settingsReactions_->reportSettingsSaveFailures();

    app_.pressCapture = std::make_unique<PressCapture>();
    app_.speechRecognizer = std::make_unique<SpeechRecognizer>(app_.pressCapture->makeCapture());
    if (makeWhisper_) {
        app_.whisperRecognizer = makeWhisper_();
    } else {
        auto recognizer = std::make_unique<WhisperRecognizer>(
            nullptr, DictionaryPromptSource{},
            [capture = app_.pressCapture.get()] { return capture->makeCapture(); });
        app_.whisperEngineRecognizer = recognizer.get();
        app_.whisperRecognizer = std::move(recognizer);
    }
    TextInputManager::Platform textPlatform = TextInputManager::systemPlatform();
    app_.keySynthesizer = textPlatform.keys;
    app_.pasteboard = textPlatform.pasteboard;
    app_.textInputManager = std::make_unique<TextInputManager>(textPlatform);
    app_.permissionManager = std::make_unique<PermissionManager>();

    setupStateAndCoordinator();

    // The menu takes the UI typeface from the application default.
    Fonts::install();
    app_.trayMenuManager->setup(settings.languageCode, settings.microphoneId, settings.hotkeyKeyRaw,
                                settings.hotkeyModifiersRaw, settings.hotkeyTapCount);
    app_.trayMenuManager->updatePasteLastShortcutDisplay(
        settings.lastTranscriptionHotkeyKeyRaw, settings.lastTranscriptionHotkeyModifiersRaw,
        settings.lastTranscriptionHotkeyTapCount);

    HistoryManager& history = app_.historyManager;
    app_.floatingPillWindowController = std::make_unique<FloatingPillWindowController>(
        ScreenEnvironment::system(), [&history] { return history.latestEntry().has_value(); });
    connectMenuAndPill();
    app_.floatingPillWindowController->setPasteLastShortcut(
        settings.lastTranscriptionHotkeyKeyRaw, settings.lastTranscriptionHotkeyModifiersRaw,
        settings.lastTranscriptionHotkeyTapCount);
    // Given here like the other settings at start; the settings reactions follow only changes.
    app_.floatingPillWindowController->setDemoMode(settings.demoMode);
    pillRelay_->updateFloatingPillVisibility();
    Logger::ui().debug("FloatingPillWindow セットアップ完了");

    shortcuts_->setupHotkey();
    settingsReactions_->setupTextInputManager(settings);
    settingsReactions_->setupSpeechLanguage(settings, true);
    app_.speechRecognizer->setPreferredInputDevice(settings.microphoneId);
    app_.pressCapture->setPreferredDevice(settings.microphoneId);
    MicrophoneManager::shared().followSelectedDeviceId(settings.microphoneId);
    requestPermissions();
    if (settings.speechEngine == SpeechRecognitionEngine::Whisper)
        modelLoading_->loadWhisperModelIfNeeded();
    settingsReactions_->observeSettingsChanges();
    shortcuts_->observeShortcutNotifications();
    setupAutoUpdate();
}

void QuilloryApplication::setupStateAndCoordinator() {
    app_.recordingState = std::make_unique<RecordingState>();
    app_.escapeKeyMonitor = std::make_unique<EscapeKeyMonitor>();
    app_.desktopBridge = std::make_unique<DesktopBridge>(
        *app_.speechRecognizer, *app_.escapeKeyMonitor, app_.keySynthesizer,
        std::make_unique<CanberraSoundPlayer>(), std::make_unique<X11ActiveWindowInfo>());
    app_.recordingCoordinator = std::make_unique<RecordingCoordinator>(
        *app_.recordingState, *app_.speechRecognizer, *app_.whisperRecognizer,
        *app_.textInputManager, *app_.settingsManager, ReplacementManager::shared(),
        CustomInstructionsManager::shared(), app_.historyManager, *app_.desktopBridge);
    pillRelay_->connectCoordinator();
    modelLoading_->observeRecognizer();
}

WhisperModelStatus QuilloryApplication::whisperModelStatus() const {
    return modelLoading_->status();
}

void QuilloryApplication::requestPermissions() {
    app_.permissionManager->requestAllSpeechPermissions([](bool granted) {
        if (granted)
            Logger::permission().info("すべての権限が許可されました");
        else
            Logger::permission().error("音声認識またはマイクの権限が許可されていません");
    });
}

void QuilloryApplication::setupAutoUpdate() {
    const AppSettings& settings = app_.settingsManager->settings();
    app_.updateManager.setAutomaticallyChecksForUpdates(settings.automaticallyCheckForUpdates);
    app_.updateManager.setAutomaticallyDownloadsUpdates(settings.automaticallyDownloadUpdates);
    app_.updateManager.start();
    Logger::update().info("自動アップデート機能を開始しました");
}

bool QuilloryApplication::handleSecondStart(bool hasVisibleWindows) {
    Logger::settings().info(
        "二度目の起動から設定ウィンドウを開くよう求められました (visibleWindows: %{bool}d)",
        hasVisibleWindows);
    openSettings(false);
    return true;
}

void QuilloryApplication::beginEnd() {
    if (app_.textInputManager)
        app_.textInputManager->stopInput();
}

void QuilloryApplication::shutdown(bool displayLost) {
    // Nothing here may need the display: this also runs when the X server has gone away.
    beginEnd();
    if (displayLost)
        leaveDisplay();
    if (app_.recordingCoordinator) {
        app_.recordingCoordinator->shutdown();
        // A dictation still recording, or released just before the end and still being
        // recognised: its text goes to the history before the recognisers stop. That runs the
        // main thread's queued work, which with the display gone reaches no window any more.
        app_.recordingCoordinator->saveDictationInFlight(recognitionBound);
    }
    if (app_.speechRecognizer)
        app_.speechRecognizer->forceCleanup();
    if (app_.whisperRecognizer)
        app_.whisperRecognizer->forceCleanup();
    // A model download cut short here removes its partial file before the process leaves.
    if (app_.whisperEngineRecognizer)
        app_.whisperEngineRecognizer->shutdown();
    if (app_.escapeKeyMonitor)
        app_.escapeKeyMonitor->stop();
    if (app_.textInputManager)
        app_.textInputManager->waitUntilIdle();
    // Keycodes lent for typing are part of the keyboard map, which outlives the program: they go
    // back now, whether or not the window has read the last keys.
    if (app_.keySynthesizer)
        app_.keySynthesizer->giveBackBorrowed();
    // A save the store still works on after the bound keeps its queue busy, and closing the
    // store would wait for it without one; the process ends with it unfinished (and said so).
    if (app_.recordingCoordinator &&
        !app_.recordingCoordinator->waitForHistorySaves(historySaveBound))
        return;
    app_.historyManager.shutdown();
}

void QuilloryApplication::leaveDisplay() {
    Logger::ui().info("ディスプレイが失われたため、以後ウィンドウには触れずに終了します");
    // The relays to the pill and the tray, the shortcuts, the settings reactions and the model
    // load's progress; their work already queued finds them gone. Keys stopped with beginEnd().
    sectionsAlive_.reset();
    // The pill's own queued steps and pointer polls are not the sections': it stops them itself.
    if (app_.floatingPillWindowController)
        app_.floatingPillWindowController->abandonDisplay();
}

void QuilloryApplication::openSettings(bool historyPage) {
    if (!app_.settingsWindowController) {
        app_.settingsPageServices = SettingsPageServicesFactory::create(
            *app_.settingsManager, app_.historyManager, app_.updateManager,
            app_.shortcutRegistration.get(), app_.whisperModelStatus.get(),
            app_.permissionManager.get());
        app_.settingsWindowController = std::make_unique<SettingsWindowController>(
            *app_.settingsManager, SettingsWindowFactory::quick(app_.settingsPageServices));
        app_.settingsWindowController->setShowsInTaskbar(app_.showInTaskbar);
    }
    app_.settingsWindowController->show(
        historyPage ? std::optional<SettingsNavigationItem>(SettingsNavigationItem::history)
                    : std::nullopt);
}

void QuilloryApplication::quit() {
    beginEnd();
    QApplication::quit();
}

void QuilloryApplication::connectMenuAndPill() {
    TrayMenuManager* menu = app_.trayMenuManager.get();
    connect(menu, &TrayMenuManager::settingsRequested, this, [this] { openSettings(false); });
    connect(menu, &TrayMenuManager::historyRequested, this, [this] { openSettings(true); });
    connect(menu, &TrayMenuManager::languageChosen, this, &QuilloryApplication::selectLanguage);
    connect(menu, &TrayMenuManager::microphoneChosen, this, &QuilloryApplication::selectMicrophone);
    connect(menu, &TrayMenuManager::updateCheckRequested, this,
            &QuilloryApplication::checkForUpdates);
    connect(menu, &TrayMenuManager::pasteLastTranscriptionRequested, this,
            &QuilloryApplication::pasteLastTranscription);
    connect(menu, &TrayMenuManager::quitRequested, this, &QuilloryApplication::quit);

    FloatingPillWindowController* pill = app_.floatingPillWindowController.get();
    connect(pill, &FloatingPillWindowController::startRecordingRequested, this,
            &QuilloryApplication::startRecordingFromPill);
    connect(pill, &FloatingPillWindowController::stopRecordingRequested, this,
            &QuilloryApplication::stopRecordingFromPill);
    connect(pill, &FloatingPillWindowController::cancelRecordingRequested, this,
            &QuilloryApplication::cancelRecordingFromPill);
    connect(pill, &FloatingPillWindowController::historyRequested, this,
            [this] { openSettings(true); });
    connect(pill, &FloatingPillWindowController::pasteLastTranscriptionRequested, this,
            &QuilloryApplication::pasteLastTranscription);
    connect(pill, &FloatingPillWindowController::settingsRequested, this,
            [this] { openSettings(false); });
    connect(pill, &FloatingPillWindowController::quitRequested, this, &QuilloryApplication::quit);
}

void QuilloryApplication::selectLanguage(const QString& code) {
    Logger::settings().info("トレイメニューから言語を変更: %s", code);
    app_.settingsManager->update([&](AppSettings& s) { s.languageCode = code; });
}

void QuilloryApplication::selectMicrophone(const QString& deviceId) {
    Logger::settings().info("トレイメニューからマイクを変更: %s", deviceId);
    app_.settingsManager->update([&](AppSettings& s) { s.microphoneId = deviceId; });
    later([deviceId](QuilloryApplication&) {
        MicrophoneManager::shared().followSelectedDeviceId(deviceId);
    });
}

void QuilloryApplication::checkForUpdates() {
    later([](QuilloryApplication& self) { self.app_.updateManager.checkForUpdates(); });
}

void QuilloryApplication::pasteLastTranscription() {
    shortcuts_->pasteLastTranscription();
}

void QuilloryApplication::startRecordingFromPill() {
    later([](QuilloryApplication& self) {
        if (self.app_.recordingState->phase() != RecordingPhase::Idle) {
            Logger::hotkey().debug("フローティングピル: 既に録音中のため開始をスキップ");
            return;
        }
        self.app_.recordingCoordinator->startRecording();
    });
}

void QuilloryApplication::stopRecordingFromPill() {
    later([](QuilloryApplication& self) {
        if (self.app_.recordingState->phase() == RecordingPhase::Recording)
            self.app_.recordingCoordinator->stopRecording();
    });
}

void QuilloryApplication::cancelRecordingFromPill() {
    later([](QuilloryApplication& self) { self.app_.recordingCoordinator->cancelRecording(); });
}

} // namespace quillory
