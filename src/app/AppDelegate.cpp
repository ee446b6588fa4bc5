/*
 * Runs the tray application's start-up, reactions and shutdown on the main thread. Launch builds
 * the managers, recognisers, bridges and recording coordinator in dependency order, then registers
 * three shortcut managers and subscribes to settings and shortcut notifications. Coordinator,
 * recogniser and shortcut callbacks reach the delegate through weak handles, and most defer their
 * work with later(), so it runs on a later turn and is dropped once the delegate is gone. A
 * generation counter ties Whisper model progress and failures to the load that produced them. Menu
 * and pill requests funnel into the same start, stop, paste and settings paths.
 */
#include "app/AppDelegate.h"

#include "app/AccessibilityPermissionBridge.h"
#include "app/CustomInstructionsBridge.h"
#include "app/DesktopBridge.h"
#include "app/DictionaryBridge.h"
#include "app/HistoryBridge.h"
#include "app/HistoryPageBridge.h"
#include "app/LanguageModelListBridge.h"
#include "app/MicrophoneBridge.h"
#include "app/OllamaConnectionBridge.h"
#include "app/PostProcessingBridge.h"
#include "app/ReplacementBridge.h"
#include "app/ShortcutRegistrationBridge.h"
#include "app/SpeechRecognizerBridge.h"
#include "app/TextInputBridge.h"
#include "app/UpdateCheckBridge.h"
#include "app/UsageStatsBridge.h"
#include "app/WhisperModelCacheBridge.h"
#include "app/WhisperModelStatusBridge.h"
#include "app/WhisperRecognizerBridge.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/NotificationCenter.h"
#include "common/UserDefaults.h"
#include "common/UserText.h"
#include "coordinators/RecordingCoordinator.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/HistoryManager.h"
#include "managers/HistoryStatsProvider.h"
#include "managers/HotkeyManager.h"
#include "managers/MenuBarManager.h"
#include "managers/MicrophoneManager.h"
#include "managers/PermissionManager.h"
#include "managers/ReplacementManager.h"
#include "managers/SpeechRecognizer.h"
#include "managers/TextInputManager.h"
#include "managers/WhisperRecognizer.h"
#include "models/ModifierFlags.h"
#include "models/SettingsManager.h"
#include "models/SupportedLanguage.h"
#include "platform/CanberraSoundPlayer.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/EscapeKeyMonitor.h"
#include "platform/QtPasteboard.h"
#include "platform/TrayStatusItem.h"
#include "platform/X11ActiveWindowInfo.h"
#include "platform/XdgAutostartEntry.h"
#include "state/RecordingState.h"
#include "update/UpdateManager.h"
#include "views/Appearance.h"
#include "views/FloatingPillState.h"
#include "views/FloatingPillWindowController.h"
#include "views/Fonts.h"
#include "views/SettingsNavigationItem.h"
#include "views/SettingsPageServices.h"
#include "views/SettingsWindowController.h"
#include "views/TrayIconEngine.h"

#include <QApplication>

#include <cmath>

namespace quillory {

namespace {

// Log labels only: any engine other than Whisper prints as appleSpeech.
QString caseName(SpeechRecognitionEngine engine) {
    return engine == SpeechRecognitionEngine::Whisper ? QStringLiteral("whisper")
                                                      : QStringLiteral("appleSpeech");
}

// Any method other than Clipboard prints as direct.
QString caseName(TextInputMethod method) {
    return method == TextInputMethod::Clipboard ? QStringLiteral("clipboard")
                                                : QStringLiteral("direct");
}

} // namespace

// Each argument is optional. Without a factory, the real Whisper recogniser is built at launch.
// Without an autostart entry, the current user's XDG entry is used. Without a history manager, the
// shared one is used. The history manager is bound as a reference, so one passed in must outlive
// the delegate.
AppDelegate::AppDelegate(WhisperFactory makeWhisper, HistoryManager* history,
                         std::unique_ptr<AutostartEntry> autostart)
    : makeWhisper_(std::move(makeWhisper))
    , autostart_(autostart
                     ? std::move(autostart)
                     : std::make_unique<XdgAutostartEntry>(XdgAutostartEntry::forCurrentUser()))
    , settingsManager_(std::make_unique<SettingsManager>())
    , historyManager_(history ? *history : HistoryManager::shared())
    , updateManager_(UpdateManager::shared())
    , whisperModelStatus_(std::make_shared<WhisperModelStatusBridge>()) {}

AppDelegate::~AppDelegate() = default;

// The delegate is held only weakly while the task waits, so a task queued just before teardown is
// dropped. The delegate must be owned by a shared_ptr: otherwise weak_from_this is empty and every
// task is silently dropped.
void AppDelegate::later(std::function<void(AppDelegate&)> work) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    MainThread::post([weak, work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

// MARK: start-up

void AppDelegate::applicationDidFinishLaunching() {
    // A copy is taken once, so every launch step below sees the same values even if a save lands
    // meanwhile.
    const AppSettings settings = settingsManager_->settings();
    Logger::settings().info("アプリケーション起動");
    // No settings window exists yet, so this only records the choice; openSettings applies it when
    // it first creates the window.
    updateDockVisibility(settings.showInDock);
    // Runs at every launch, so the autostart entry is rewritten to match the stored switch.
    applyLaunchAtLogin(settings.launchAtLogin);

    menuBarManager_ = std::make_unique<MenuBarManager>(
        // The tray shows the views' icon: the symbol on a disc that reads on dark and light panels.
        [] { return std::make_unique<TrayStatusItem>(&TrayIconEngine::icon); },
        [] { return Appearance::shared().systemRed(); });
    // All three shortcut managers must exist before setupShortcutRegistration, which takes
    // references to each of them.
    hotkeyManager_ = std::make_unique<HotkeyManager>();
    handsFreeHotkeyManager_ = std::make_unique<HotkeyManager>();
    lastTranscriptionHotkeyManager_ = std::make_unique<HotkeyManager>();
    setupShortcutRegistration();
    // The save-failure message goes through menuBarManager_, which is already built above.
    reportSettingsSaveFailures();

    speechRecognizer_ = std::make_unique<SpeechRecognizer>();
    // A factory hands in the port directly and whisperEngineRecognizer_ stays null. Only the real
    // recogniser is wrapped in a bridge.
    if (makeWhisper_) {
        whisperRecognizer_ = makeWhisper_();
    } else {
        whisperEngineRecognizer_ = std::make_unique<WhisperRecognizer>();
        whisperRecognizer_ = std::make_unique<WhisperRecognizerBridge>(*whisperEngineRecognizer_);
    }
    // The key synthesiser and the pasteboard are kept apart from the manager: the desktop bridge
    // needs the keys, and pasteLastTranscription writes the pasteboard.
    TextInputManager::Platform textPlatform = TextInputManager::systemPlatform();
    keySynthesizer_ = textPlatform.keys;
    pasteboard_ = textPlatform.pasteboard;
    textInputManager_ = std::make_unique<TextInputManager>(textPlatform);
    permissionManager_ = std::make_unique<PermissionManager>();

    // Must follow the recognisers and the text input manager, because it dereferences all of them
    // to build the bridges and the coordinator.
    setupStateAndCoordinator();

    // The menu takes the UI typeface from the application default.
    Fonts::install();
    // shared_from_this throws if the delegate is not owned by a shared_ptr. The menu then holds
    // its delegate only weakly.
    std::weak_ptr<MenuBarManagerDelegate> menuDelegate =
        std::static_pointer_cast<MenuBarManagerDelegate>(shared_from_this());
    menuBarManager_->setup(menuDelegate, settings.languageCode, settings.microphoneId,
                           settings.hotkeyKeyRaw, settings.hotkeyModifiersRaw,
                           settings.hotkeyTapCount);
    menuBarManager_->updatePasteLastShortcutDisplay(settings.lastTranscriptionHotkeyKeyRaw,
                                                    settings.lastTranscriptionHotkeyModifiersRaw,
                                                    settings.lastTranscriptionHotkeyTapCount);

    std::weak_ptr<FloatingPillWindowDelegate> pillDelegate =
        std::static_pointer_cast<FloatingPillWindowDelegate>(shared_from_this());
    // The history query captures the raw `this`, so the pill controller must not outlive the
    // delegate.
    floatingPillWindowController_ = std::make_unique<FloatingPillWindowController>(
        pillDelegate, ScreenEnvironment::system(),
        [this] { return historyManager_.latestEntry().has_value(); });
    floatingPillWindowController_->setPasteLastShortcut(
        settings.lastTranscriptionHotkeyKeyRaw, settings.lastTranscriptionHotkeyModifiersRaw,
        settings.lastTranscriptionHotkeyTapCount);
    updateFloatingPillVisibility();
    Logger::ui().debug("FloatingPillWindow セットアップ完了");

    // Needs desktopBridge_, which is built in setupStateAndCoordinator, to ask for accessibility
    // trust.
    setupHotkey();
    setupTextInputManager(settings);
    // Only this first call logs the chosen locale; later language changes pass false.
    setupSpeechLanguage(settings.languageCode, true);
    speechRecognizer_->setPreferredInputDevice(settings.microphoneId);
    MicrophoneManager::shared().selectedDeviceId().set(settings.microphoneId);
    requestPermissions();
    // With another engine selected at launch, no model is loaded; the load waits until the engine
    // setting changes to Whisper.
    if (settings.speechEngine == SpeechRecognitionEngine::Whisper)
        loadWhisperModelIfNeeded();
    // Observation starts only after every component it touches exists; handleSettingsChange uses
    // menuBarManager_ without a null check.
    observeSettingsChanges();
    observeShortcutNotifications();
    setupAutoUpdate();
}

// The coordinator takes references to the state, every bridge and the Whisper port, so all of them
// must stay alive while it exists.
void AppDelegate::setupStateAndCoordinator() {
    recordingState_ = std::make_unique<RecordingState>();
    escapeKeyMonitor_ = std::make_unique<EscapeKeyMonitor>();
    speechBridge_ = std::make_unique<SpeechRecognizerBridge>(*speechRecognizer_);
    textInputBridge_ = std::make_unique<TextInputBridge>(*textInputManager_);
    postProcessingBridge_ = std::make_unique<PostProcessingBridge>(
        ReplacementManager::shared(), CustomInstructionsManager::shared());
    historyBridge_ = std::make_unique<HistoryBridge>(historyManager_);
    desktopBridge_ = std::make_unique<DesktopBridge>(
        *speechRecognizer_, *escapeKeyMonitor_, keySynthesizer_,
        std::make_unique<CanberraSoundPlayer>(), std::make_unique<X11ActiveWindowInfo>());
    // The coordinator gets the Whisper port directly, not through a bridge built here.
    recordingCoordinator_ = std::make_unique<RecordingCoordinator>(
        *recordingState_, *speechBridge_, *whisperRecognizer_, *textInputBridge_, *settingsManager_,
        *postProcessingBridge_, *historyBridge_, *desktopBridge_);

    // The state and audio callbacks check the weak handle themselves. The streaming and blocked
    // callbacks capture `this` and call later() at once, so only their deferred part is guarded by
    // the weak handle.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto& c = *recordingCoordinator_;
    c.onStateChange = [weak](RecordingPhase phase) {
        if (auto self = weak.lock())
            self->handleStateChange(phase);
    };
    // Audio levels reach the pill immediately, without later(), unlike the streaming and blocked
    // updates below.
    c.onAudioLevelUpdate = [weak](float level) {
        if (auto self = weak.lock(); self && self->floatingPillWindowController_)
            self->floatingPillWindowController_->updateAudioLevel(level);
    };
    c.onRecordingBlocked = [this](const QString& reason) {
        Logger::recording().info("録音がブロックされました: %s", reason);
        // The reason is copied into the task, so the reference the coordinator passed need not
        // outlive the call.
        later([reason](AppDelegate& self) {
            if (self.floatingPillWindowController_)
                self.floatingPillWindowController_->showBlockedMessage(reason, 2.0);
        });
    };
    c.onLLMStreamingTextUpdate = [this](const QString& text) {
        later([text](AppDelegate& self) {
            if (self.floatingPillWindowController_)
                self.floatingPillWindowController_->updateStreamingText(text);
        });
    };
    c.onLLMStreamingStart = [this] {
        later([](AppDelegate& self) {
            if (self.floatingPillWindowController_)
                self.floatingPillWindowController_->startStreamingText();
        });
    };
    c.onLLMStreamingEnd = [this] {
        later([](AppDelegate& self) {
            if (self.floatingPillWindowController_)
                self.floatingPillWindowController_->endStreamingText();
        });
    };

    whisperRecognizer_->onModelLoadProgress = [weak](double progress, const QString& status) {
        // NaN or infinite progress logs as 0. Otherwise the fraction is scaled and truncated
        // toward zero: 0.429 gives 42.
        const auto percent = static_cast<long>(std::isfinite(progress) ? progress * 100 : 0);
        Logger::whisper().info("Whisperモデル読み込み進捗: %ld%% - %s", percent, status);
        auto reporter = weak.lock();
        // The generation is sampled when the step is reported, not when the posted task runs. A
        // delegate already gone yields 0, but that task then stops at the null check anyway.
        const std::uint64_t load = reporter ? reporter->modelLoadGeneration_ : 0;
        MainThread::post([weak, load, progress, percent, status] {
            auto self = weak.lock();
            if (!self) {
                Logger::ui().error("FloatingPill: selfがnil");
                return;
            }
            // A step that was on its way when its load ended must not bring the loading pill
            // back over the failure.
            if (self->modelLoadGeneration_ != load) {
                Logger::ui().debug("FloatingPill: 終了した読み込みの進捗を破棄 (%ld%%)", percent);
                return;
            }
            if (!self->floatingPillWindowController_) {
                Logger::ui().error("FloatingPill: floatingPillWindowControllerがnil");
                return;
            }
            Logger::ui().info("FloatingPill: setLoading(%ld%%, %s)", percent, status);
            self->floatingPillWindowController_->setLoading(progress, status);
            // The phase is read from the recogniser when the task runs, so a step reported during
            // download can show as Loading if the download has finished by then.
            self->setModelStatus(self->whisperRecognizer_->loadingPhase() ==
                                         WhisperRecognizerPort::LoadingPhase::Downloading
                                     ? WhisperModelStatus::Phase::Downloading
                                     : WhisperModelStatus::Phase::Loading,
                                 progress);
        });
    };
    whisperRecognizer_->onModelLoaded = [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        Logger::whisper().info("Whisperモデル読み込み完了 - FloatingPillをidleに戻します");
        // Set immediately, not deferred, so a loadWhisperModelIfNeeded call arriving before the
        // pill update already skips.
        self->isWhisperModelLoaded_ = true;
        // Deferred because progress tasks are posted the same way. Queued after them, the Ready
        // status and the idle pill are not overwritten by a late step.
        self->later([](AppDelegate& s) {
            // After the progress steps posted before it.
            s.setModelStatus(WhisperModelStatus::Phase::Ready, 1.0);
            if (!s.floatingPillWindowController_) {
                Logger::ui().error(
                    "FloatingPill: floatingPillWindowControllerがnil（モデル読み込み完了時）");
                return;
            }
            Logger::ui().info("FloatingPill: setState(.idle)");
            s.floatingPillWindowController_->setState(FloatingPillState::idle());
        });
    };
    // A retry from the settings page goes through the same guard, so it does nothing while a model
    // is loaded or a load is running.
    whisperModelStatus_->onRetry = [weak] {
        if (auto self = weak.lock())
            self->loadWhisperModelIfNeeded();
    };
}

// The reference points into the bridge's stored status, so it changes with every later
// setModelStatus.
const WhisperModelStatus& AppDelegate::whisperModelStatus() const {
    return whisperModelStatus_->status();
}

void AppDelegate::setModelStatus(WhisperModelStatus::Phase phase, double progress,
                                 const QString& failureReason) {
    // Replaces the whole record the bridge holds; the settings pages read it through the same
    // bridge.
    whisperModelStatus_->setStatus(WhisperModelStatus{phase, progress, failureReason});
}

// Idle turns the tray indicator off, returns the pill to idle, and then shows or hides it by
// showFloatingBar. Every other phase always shows the pill, as recording or as processing,
// whatever the setting.
void AppDelegate::handleStateChange(RecordingPhase phase) {
    if (phase == RecordingPhase::Idle) {
        if (menuBarManager_)
            menuBarManager_->setRecordingState(false);
        if (floatingPillWindowController_)
            floatingPillWindowController_->setState(FloatingPillState::idle());
        // The phase is published before it is stored, so the rule is applied to `phase` itself.
        if (!floatingPillWindowController_)
            return;
        if (settingsManager_->settings().showFloatingBar) {
            floatingPillWindowController_->show();
            Logger::ui().debug("FloatingPill: 表示");
        } else {
            floatingPillWindowController_->hide();
            Logger::ui().debug("FloatingPill: showFloatingBar=OFFのため非表示");
        }
        return;
    }
    // Processing counts as not recording for the tray, so only the Recording phase lights the
    // indicator.
    if (menuBarManager_)
        menuBarManager_->setRecordingState(phase == RecordingPhase::Recording);
    if (floatingPillWindowController_) {
        floatingPillWindowController_->show();
        floatingPillWindowController_->setState(phase == RecordingPhase::Recording
                                                    ? FloatingPillState::recording()
                                                    : FloatingPillState::processing());
    }
}

// Reads the stored phase, so a pill in use stays visible with showFloatingBar off. For example,
// Processing with the setting off still shows it; only Idle with the setting off hides it. Does
// nothing before the pill controller exists.
void AppDelegate::updateFloatingPillVisibility() {
    if (!floatingPillWindowController_)
        return;
    const bool busy = recordingState_ && recordingState_->phase() != RecordingPhase::Idle;
    if (busy || settingsManager_->settings().showFloatingBar) {
        floatingPillWindowController_->show();
        Logger::ui().debug("FloatingPill: 表示");
    } else {
        floatingPillWindowController_->hide();
        Logger::ui().debug("FloatingPill: showFloatingBar=OFFのため非表示");
    }
}

void AppDelegate::requestPermissions() {
    // The outcome is only logged; nothing here blocks recording when a permission is refused.
    permissionManager_->requestAllSpeechPermissions([](bool granted) {
        if (granted)
            Logger::permission().info("すべての権限が許可されました");
        else
            Logger::permission().error("音声認識またはマイクの権限が許可されていません");
    });
}

// Maps the settings enum onto the manager's own: anything other than Clipboard becomes
// KeyboardEvents.
void AppDelegate::setupTextInputManager(const AppSettings& settings) {
    textInputManager_->inputMethod = settings.inputMethod == TextInputMethod::Clipboard
                                         ? TextInputManager::InputMethod::Clipboard
                                         : TextInputManager::InputMethod::KeyboardEvents;
}

void AppDelegate::setupSpeechLanguage(const QString& languageCode, bool log) {
    // An unknown code falls back to Japanese. A language without a speech locale passes nullopt,
    // which the log shows as "default".
    const SupportedLanguage language =
        SupportedLanguage::get(languageCode, SupportedLanguage::japanese());
    const std::optional<QString> locale = language.appleSpeechLocale();
    speechRecognizer_->setLanguage(locale);
    if (log)
        Logger::settings().info("Apple Speech言語を初期設定: %s",
                                locale.value_or(QStringLiteral("default")));
}

// Skips while a model is loaded or a load is running. Otherwise it logs the chosen variant and
// starts the load on a later turn.
void AppDelegate::loadWhisperModelIfNeeded() {
    const bool loading = whisperRecognizer_->isLoadingModel();
    if (isWhisperModelLoaded_ || loading) {
        Logger::whisper().debug(
            "loadWhisperModelIfNeeded: スキップ (loaded=%{bool}d, loading=%{bool}d)",
            isWhisperModelLoaded_, loading);
        return;
    }
    Logger::whisper().info("Whisperモデルを読み込み中: %s",
                           variantName(settingsManager_->settings().whisperModel));
    // The guard is checked now, but the load starts a turn later. Should two loads start, the
    // generation counter in startModelLoad makes only the newest one report a failure.
    later([](AppDelegate& self) {
        Logger::ui().info("loadWhisperModelIfNeeded: setLoading(0%%, モデルを準備中...)");
        self.startModelLoad(false);
    });
}

// Shows the pill at 0 and sets the status to Loading before any work starts. With unloadFirst, the
// old model is released first, which is how a model switch replaces it. The new load is then
// tagged with a fresh generation.
void AppDelegate::startModelLoad(bool unloadFirst) {
    if (floatingPillWindowController_)
        floatingPillWindowController_->setLoading(0, QStringLiteral("モデルを準備中..."));
    setModelStatus(WhisperModelStatus::Phase::Loading);
    if (unloadFirst)
        whisperRecognizer_->unloadModel();
    // For example, load 3 starts, and a model change starts load 4; load 3's later failure sees 4
    // ≠ 3 and is dropped.
    const std::uint64_t load = ++modelLoadGeneration_;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    recordingCoordinator_->loadWhisperModel([weak, load](std::optional<QString> failure) {
        auto self = weak.lock();
        // Success reports nothing here: the Ready status and the idle pill come from
        // onModelLoaded.
        if (!self || !failure)
            return;
        if (self->modelLoadGeneration_ != load) {
            // A later load replaced this one and reports for itself.
            Logger::whisper().debug("置き換えられた読み込みのエラーを無視: %s", *failure);
            return;
        }
        // Bumped again on failure, so progress steps already posted for this load are discarded.
        // For example, load 5 fails and the counter becomes 6, so a queued step tagged 5 no longer
        // brings back the loading pill.
        ++self->modelLoadGeneration_;
        Logger::whisper().error("Whisperモデル読み込みエラー: %s", *failure);
        // The pill's message is short-lived and cut; the general page keeps the whole reason.
        self->setModelStatus(WhisperModelStatus::Phase::Failed, 0, *failure);
        if (self->floatingPillWindowController_) {
            // Idle first: the blocked message returns to the state it covered.
            self->floatingPillWindowController_->setState(FloatingPillState::idle());
            self->floatingPillWindowController_->showBlockedMessage(*failure, 2.0);
        }
    });
}

void AppDelegate::setupAutoUpdate() {
    const AppSettings& settings = settingsManager_->settings();
    // Both preferences are set before start(), so the manager's first run already follows them.
    updateManager_.setAutomaticallyChecksForUpdates(settings.automaticallyCheckForUpdates);
    updateManager_.setAutomaticallyDownloadsUpdates(settings.automaticallyDownloadUpdates);
    updateManager_.start();
    Logger::update().info("自動アップデート機能を開始しました");
}

void AppDelegate::updateDockVisibility(bool showInDock) {
    // Linux has no Dock: the setting decides whether the settings window has a taskbar entry.
    showInDock_ = showInDock;
    // Applies at once to an existing window; a window made later picks up showInDock_ in
    // openSettings.
    if (settingsWindowController_)
        settingsWindowController_->setShowsInTaskbar(showInDock);
    Logger::settings().info(showInDock ? "Dock表示を有効化しました" : "Dock表示を無効化しました");
}

// Every reopen opens the general settings page and reports the event as handled.
bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    Logger::settings().info("Dockアイコンがクリックされました (visibleWindows: %{bool}d)",
                            hasVisibleWindows);
    openSettings(false);
    return true;
}

// Each step is null-checked because termination can come before launch built everything. The
// coordinator is shut down before the recognisers are cleaned up, and pending text insertion is
// awaited before history shuts down last.
void AppDelegate::applicationWillTerminate() {
    if (recordingCoordinator_)
        recordingCoordinator_->shutdown();
    if (speechRecognizer_)
        speechRecognizer_->forceCleanup();
    if (whisperRecognizer_)
        whisperRecognizer_->forceCleanup();
    if (escapeKeyMonitor_)
        escapeKeyMonitor_->stop();
    if (textInputManager_)
        textInputManager_->waitUntilIdle();
    historyManager_.shutdown();
}

// MARK: shortcuts

void AppDelegate::setupShortcutRegistration() {
    // Shared because openSettings hands the same object to the settings pages, so the pages and
    // the tray see one registration state.
    shortcutRegistration_ = std::make_shared<ShortcutRegistrationBridge>(
        *hotkeyManager_, *handsFreeHotkeyManager_, *lastTranscriptionHotkeyManager_,
        *settingsManager_);
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Both callbacks do nothing until menuBarManager_ exists or once the delegate is gone.
    shortcutRegistration_->onPushToTalkRefusedChanged = [weak](bool refused) {
        if (auto self = weak.lock(); self && self->menuBarManager_)
            self->menuBarManager_->setPushToTalkRefused(refused);
    };
    shortcutRegistration_->onNotify = [weak](const QString& title, const QString& message) {
        if (auto self = weak.lock(); self && self->menuBarManager_)
            self->menuBarManager_->showMessage(title, message);
    };
}

void AppDelegate::reportSettingsSaveFailures() {
    // The menu and the pages already show the change; without a word the user would find it gone
    // at the next start.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Qt drops the connection when the settings manager, used as context, is destroyed; the weak
    // handle covers the delegate.
    QObject::connect(
        settingsManager_.get(), &SettingsManager::saveFailed, settingsManager_.get(),
        [weak](const QString& reason) {
            auto self = weak.lock();
            if (!self || !self->menuBarManager_)
                return;
            self->menuBarManager_->showMessage(
                QStringLiteral("設定を保存できません"),
                reason + QStringLiteral("\n変更はこのまま使えますが、終了すると失われます。"));
        });
}

void AppDelegate::setupHotkey() {
    // Trust is only logged; the shortcuts are registered whether or not it is granted.
    const bool trusted = desktopBridge_->isAccessibilityTrusted();
    Logger::permission().info("アクセシビリティ権限: %s",
                              trusted ? QStringLiteral("許可済み") : QStringLiteral("未許可"));
    if (!trusted)
        Logger::permission().error("アクセシビリティ権限が必要です。設定画面を開きます。");

    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The press is logged at once, but the phase check runs on the later turn, so it sees any
    // state change queued before it. A press while not Idle is ignored.
    hotkeyManager_->onKeyDown = [weak] {
        Logger::hotkey().info("プッシュトゥトーク: キー押下検出");
        if (auto self = weak.lock())
            self->later([](AppDelegate& s) {
                if (s.recordingState_->phase() != RecordingPhase::Idle) {
                    Logger::hotkey().debug("プッシュトゥトーク: 既に録音中のため開始をスキップ");
                    return;
                }
                s.recordingCoordinator_->startRecording();
            });
    };
    // A release stops only a Recording phase, so releasing the key during processing or while idle
    // does nothing.
    hotkeyManager_->onKeyUp = [weak] {
        Logger::hotkey().info("プッシュトゥトーク: キー解放検出");
        if (auto self = weak.lock())
            self->later([](AppDelegate& s) {
                if (s.recordingState_->phase() == RecordingPhase::Recording) {
                    Logger::hotkey().info("プッシュトゥトーク: 録音を停止");
                    s.recordingCoordinator_->stopRecording();
                }
            });
    };
    Logger::hotkey().info("プッシュトゥトークのショートカットを登録します");
    const AppSettings& settings = settingsManager_->settings();
    registerPushToTalk(settings);
    setupHandsFreeHotkey(settings);
    setupLastTranscriptionHotkey(settings);
}

void AppDelegate::registerPushToTalk(const AppSettings& settings) {
    // The tap count goes both to the manager's field and to scheduleShortcut; both are refreshed
    // on every registration.
    hotkeyManager_->requiredTapCount = settings.hotkeyTapCount;
    hotkeyManager_->scheduleShortcut(settings.hotkeyKeyRaw, settings.hotkeyModifiersRaw,
                                     settings.hotkeyTapCount);
}

// Toggles on each press: Recording stops, Idle starts, and Processing is ignored so a press cannot
// interrupt the transcription.
void AppDelegate::setupHandsFreeHotkey(const AppSettings& settings) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    handsFreeHotkeyManager_->onKeyDown = [weak] {
        if (auto self = weak.lock())
            self->later([](AppDelegate& s) {
                switch (s.recordingState_->phase()) {
                case RecordingPhase::Recording:
                    Logger::hotkey().info("ハンズフリー: 録音停止");
                    s.recordingCoordinator_->stopRecording();
                    break;
                case RecordingPhase::Processing:
                    Logger::hotkey().debug("ハンズフリー: 処理中のためスキップ");
                    break;
                case RecordingPhase::Idle:
                    Logger::hotkey().info("ハンズフリー: 録音開始");
                    s.recordingCoordinator_->startRecording();
                    break;
                }
            });
    };
    // Cleared on every setup, so releasing the hands-free key never acts.
    handsFreeHotkeyManager_->onKeyUp = nullptr;
    handsFreeHotkeyManager_->requiredTapCount = settings.handsFreeHotkeyTapCount;
    // Key code 0 without modifiers means "no shortcut": the manager then only unregisters.
    handsFreeHotkeyManager_->scheduleShortcut(settings.handsFreeHotkeyKeyRaw,
                                              settings.handsFreeHotkeyModifiersRaw,
                                              settings.handsFreeHotkeyTapCount);
    // Logging only; the shortcut was already scheduled above. A key code of 0 whose modifiers lie
    // only outside shortcutMask also counts as unset.
    if (settings.handsFreeHotkeyKeyRaw == 0 &&
        (settings.handsFreeHotkeyModifiersRaw & ModifierFlags::shortcutMask) == 0) {
        Logger::hotkey().info("ハンズフリーショートカットは未設定のため登録しません");
        return;
    }
    Logger::hotkey().info(
        "ハンズフリーショートカットを登録: keyCode=%u, modifiers=%lu, tapCount=%ld",
        settings.handsFreeHotkeyKeyRaw, settings.handsFreeHotkeyModifiersRaw,
        settings.handsFreeHotkeyTapCount);
}

void AppDelegate::setupLastTranscriptionHotkey(const AppSettings& settings) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Runs the paste directly in the callback, not through later().
    lastTranscriptionHotkeyManager_->onKeyDown = [weak] {
        Logger::hotkey().info("最後の文字起こし貼り付けショートカット押下");
        if (auto self = weak.lock())
            self->pasteLastTranscription();
    };
    lastTranscriptionHotkeyManager_->requiredTapCount = settings.lastTranscriptionHotkeyTapCount;
    lastTranscriptionHotkeyManager_->scheduleShortcut(settings.lastTranscriptionHotkeyKeyRaw,
                                                      settings.lastTranscriptionHotkeyModifiersRaw,
                                                      settings.lastTranscriptionHotkeyTapCount);
}

// With an empty history, only a debug line is logged. Otherwise the newest entry is copied to the
// clipboard and inserted with the current input method.
void AppDelegate::pasteLastTranscription() {
    const auto entry = historyManager_.latestEntry();
    if (!entry) {
        Logger::history().debug("履歴がありません");
        return;
    }
    // Only the first 30 characters are logged, wrapped as private.
    Logger::history().info("最後の文字起こしを貼り付け: %s...",
                           Private(UserText::prefix(entry->text, 30)));
    // The clipboard keeps the newest text whichever way it is inserted, also when it is typed.
    if (pasteboard_ && !pasteboard_->setString(entry->text))
        Logger::input().error("クリップボードへのコピーに失敗しました");
    // Insertion goes ahead even when the clipboard copy failed.
    textInputManager_->inputText(entry->text);
}

// MARK: settings changes

void AppDelegate::observeSettingsChanges() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The subscription is stored in cancellables_, so it ends with the delegate.
    cancellables_.push_back(settingsManager_->subscribe([weak](const AppSettings& settings) {
        if (auto self = weak.lock())
            self->handleSettingsChange(settings);
    }));
    // The device list is followed from a later turn, like every asynchronous subscription.
    later([](AppDelegate& self) {
        std::weak_ptr<AppDelegate> w = self.weak_from_this();
        self.cancellables_.push_back(MicrophoneManager::shared().availableDevices().subscribe(
            [w](const std::vector<AudioInputDevice>& devices) {
                if (auto s = w.lock())
                    s->menuBarManager_->updateMicrophoneList(devices);
            }));
    });
}

void AppDelegate::handleSettingsChange(const AppSettings& settings) {
    // Each block runs only when its watch reports the field as changed. A save that touches one
    // field does not reapply the others.
    if (engineWatch_.changed(settings.speechEngine)) {
        Logger::settings().info("音声エンジンが変更されました: %s",
                                caseName(settings.speechEngine));
        // Switching to Whisper starts a load if needed; switching away leaves a loaded model in
        // place.
        if (settings.speechEngine == SpeechRecognitionEngine::Whisper)
            loadWhisperModelIfNeeded();
    }
    // Handled whatever the engine; handleModelChange decides between loading and clearing the
    // status.
    if (modelWatch_.changed(settings.whisperModel))
        handleModelChange(settings.whisperModel, settings);
    if (inputMethodWatch_.changed(settings.inputMethod)) {
        const TextInputMethod method = settings.inputMethod;
        later([method](AppDelegate& self) {
            Logger::settings().info(
                "入力方式が変更されました: %s → TextInputManager.%s", caseName(method),
                method == TextInputMethod::Clipboard ? QStringLiteral("clipboard")
                                                     : QStringLiteral("keyboardEvents"));
            // Starts from the current settings but forces the method captured when the change
            // arrived, the one field setupTextInputManager reads.
            AppSettings s = self.settingsManager_->settings();
            s.inputMethod = method;
            self.setupTextInputManager(s);
        });
    }
    if (languageWatch_.changed(settings.languageCode)) {
        Logger::settings().info("言語コードが変更されました: %s", settings.languageCode);
        // The menu is touched only when it differs, so a change chosen from the menu itself is not
        // selected a second time.
        if (menuBarManager_->currentLanguageCode() != settings.languageCode) {
            menuBarManager_->setCurrentLanguageCode(settings.languageCode);
            menuBarManager_->updateLanguageMenuSelection();
        }
        setupSpeechLanguage(settings.languageCode, false);
        // A loaded Whisper model decodes the next dictation in the new language, without a reload.
        whisperRecognizer_->setLanguage(settings.whisperLanguageCode());
    }
    if (microphoneWatch_.changed(settings.microphoneId)) {
        Logger::settings().info("マイクIDが変更されました: %s", settings.microphoneId);
        // Same check as for the language: a choice made in the menu is not reapplied to it.
        if (menuBarManager_->currentMicrophoneId() != settings.microphoneId) {
            menuBarManager_->setCurrentMicrophoneId(settings.microphoneId);
            menuBarManager_->updateMicrophoneMenuSelection();
        }
        // Capture follows the chosen microphone from now on.
        speechRecognizer_->setPreferredInputDevice(settings.microphoneId);
        // Also published to the shared microphone manager, which other readers of the selected
        // device follow.
        MicrophoneManager::shared().selectedDeviceId().set(settings.microphoneId);
    }
    if (floatingBarWatch_.changed(settings.showFloatingBar)) {
        Logger::settings().info("フローティングバー表示設定が変更されました: %{bool}d",
                                settings.showFloatingBar);
        // Goes through updateFloatingPillVisibility, so a pill in use stays shown even when the
        // bar is switched off.
        later([](AppDelegate& self) { self.updateFloatingPillVisibility(); });
    }
    if (demoModeWatch_.changed(settings.demoMode)) {
        Logger::settings().info("デモモード設定が変更されました: %{bool}d", settings.demoMode);
        const bool demo = settings.demoMode;
        later([demo](AppDelegate& self) {
            if (self.floatingPillWindowController_)
                self.floatingPillWindowController_->setDemoMode(demo);
        });
    }
    if (dockWatch_.changed(settings.showInDock)) {
        Logger::settings().info("Dock表示設定が変更されました: %{bool}d", settings.showInDock);
        updateDockVisibility(settings.showInDock);
    }
    if (launchAtLoginWatch_.changed(settings.launchAtLogin)) {
        Logger::settings().info("ログイン時起動設定が変更されました: %{bool}d",
                                settings.launchAtLogin);
        applyLaunchAtLogin(settings.launchAtLogin);
    }
    // Each shortcut is compared as a whole key, modifier and tap-count triple, and only a changed
    // one is re-registered. Push-to-talk also updates the tray label; paste-last updates both the
    // tray and the pill.
    handsFreeWatch_.deliver(ShortcutTriple::handsFree(settings), [&](const ShortcutTriple&) {
        Logger::settings().info("ハンズフリーショートカットが変更されました");
        setupHandsFreeHotkey(settings);
    });
    pushToTalkWatch_.deliver(ShortcutTriple::pushToTalk(settings), [&](const ShortcutTriple& t) {
        Logger::settings().info("録音ショートカットが変更されました (tapCount=%ld)", t.tapCount);
        registerPushToTalk(settings);
        menuBarManager_->updateShortcutDisplay(t.keyCode, t.modifiers, t.tapCount);
    });
    pasteLastWatch_.deliver(ShortcutTriple::pasteLast(settings), [&](const ShortcutTriple& t) {
        Logger::settings().info("最後の文字起こし貼り付けショートカットが変更されました");
        setupLastTranscriptionHotkey(settings);
        menuBarManager_->updatePasteLastShortcutDisplay(t.keyCode, t.modifiers, t.tapCount);
        if (floatingPillWindowController_)
            floatingPillWindowController_->setPasteLastShortcut(t.keyCode, t.modifiers, t.tapCount);
    });
}

void AppDelegate::handleModelChange(WhisperModel model, const AppSettings& settings) {
    // The engine is read from the delivered record: the manager still holds the previous one.
    if (settings.speechEngine != SpeechRecognitionEngine::Whisper) {
        // A model loaded earlier must not stand in for the newly chosen one later.
        isWhisperModelLoaded_ = false;
        setModelStatus(WhisperModelStatus::Phase::Idle);
        return;
    }
    Logger::whisper().info("Whisperモデルを切り替え: %s", variantName(model));
    // Cleared at once so the model is no longer treated as loaded while the switch waits for its
    // turn.
    isWhisperModelLoaded_ = false;
    later([](AppDelegate& self) {
        Logger::ui().info("FloatingPill: 読み込み中状態に切り替え");
        // Unloads the old model before loading the new one and starts a new generation, so any
        // failure still pending from an earlier load is ignored.
        self.startModelLoad(true);
    });
}

void AppDelegate::applyLaunchAtLogin(bool enabled) {
    // A failure is logged by the entry; the switch keeps the user's choice for the next start.
    autostart_->setEnabled(enabled);
}

void AppDelegate::observeShortcutNotifications() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The observer token is kept in cancellables_, so it is removed with the delegate.
    cancellables_.push_back(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(NotificationCenter::shortcutSettingsDidChange), [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            Logger::settings().info("ショートカット設定変更通知を受信 - HotkeyManagerを更新");
            // Read fresh when the notification arrives. All three shortcuts are re-registered
            // unconditionally, unlike the change-driven path in handleSettingsChange.
            const AppSettings settings = self->settingsManager_->settings();
            self->registerPushToTalk(settings);
            self->setupHandsFreeHotkey(settings);
            self->setupLastTranscriptionHotkey(settings);
            self->menuBarManager_->updateShortcutDisplay(
                settings.hotkeyKeyRaw, settings.hotkeyModifiersRaw, settings.hotkeyTapCount);
        }));
}

// MARK: menu and pill

void AppDelegate::openSettings(bool historyPage) {
    // Built only on the first open and then reused; later calls only show the window. The shortcut
    // registration and the model status are the delegate's own objects, so the pages see the same
    // state the tray does.
    if (!settingsWindowController_) {
        settingsPageServices_ = std::make_shared<SettingsPageServices>(*settingsManager_);
        settingsPageServices_->setMicrophonePort(
            std::make_shared<MicrophoneBridge>(MicrophoneManager::shared()));
        settingsPageServices_->setWhisperModelCachePort(
            std::make_shared<WhisperModelCacheBridge>());
        settingsPageServices_->setLanguageModelListPort(
            std::make_shared<LanguageModelListBridge>(CustomInstructionsManager::shared()));
        settingsPageServices_->setDictionaryPort(
            std::make_shared<DictionaryBridge>(WhisperRecognizer::sharedDictionaryManager()));
        settingsPageServices_->setReplacementPort(std::make_shared<ReplacementBridge>(
            ReplacementManager::shared(), UserDefaults::standard()));
        settingsPageServices_->setHistoryPagePort(
            std::make_shared<HistoryPageBridge>(historyManager_, std::make_unique<QtPasteboard>()));
        settingsPageServices_->setCustomInstructionsPort(
            std::make_shared<CustomInstructionsBridge>(CustomInstructionsManager::shared()));
        settingsPageServices_->setOllamaConnectionPort(
            std::make_shared<OllamaConnectionBridge>(CustomInstructionsManager::shared()));
        settingsPageServices_->setPasteboard(std::make_shared<QtPasteboard>());
        settingsPageServices_->setUrlOpener(std::make_shared<DesktopUrlOpener>());
        settingsPageServices_->setShortcutRegistrationPort(shortcutRegistration_);
        settingsPageServices_->setAccessibilityPermissionPort(
            std::make_shared<AccessibilityPermissionBridge>());
        settingsPageServices_->setUsageStatsPort(
            std::make_shared<UsageStatsBridge>(HistoryStatsProvider::shared()));
        settingsPageServices_->setUpdateCheckPort(
            std::make_shared<UpdateCheckBridge>(updateManager_));
        settingsPageServices_->setWhisperModelStatusPort(whisperModelStatus_);
        settingsWindowController_ = std::make_unique<SettingsWindowController>(
            *settingsManager_, SettingsWindowFactory::quick(settingsPageServices_));
        // Applies the choice recorded by updateDockVisibility, which may have run before any
        // window existed.
        settingsWindowController_->setShowsInTaskbar(showInDock_);
    }
    // nullopt leaves the choice of page to the window controller.
    settingsWindowController_->show(
        historyPage ? std::optional<SettingsNavigationItem>(SettingsNavigationItem::history)
                    : std::nullopt);
}

void AppDelegate::quit() {
    QApplication::quit();
}

void AppDelegate::menuBarDidSelectSettings() {
    openSettings(false);
}
void AppDelegate::menuBarDidSelectHistory() {
    openSettings(true);
}

void AppDelegate::menuBarDidSelectLanguage(const QString& code) {
    Logger::settings().info("メニューバーから言語を変更: %s", code);
    // Only writes the setting; the settings subscription then updates the speech language and the
    // menu selection.
    settingsManager_->update([&](AppSettings& s) { s.languageCode = code; });
}

void AppDelegate::menuBarDidSelectMicrophone(const QString& deviceId) {
    Logger::settings().info("メニューバーからマイクを変更: %s", deviceId);
    settingsManager_->update([&](AppSettings& s) { s.microphoneId = deviceId; });
    // Also set on a later turn. handleSettingsChange sets the same device when the saved value
    // differs.
    later(
        [deviceId](AppDelegate&) { MicrophoneManager::shared().selectedDeviceId().set(deviceId); });
}

void AppDelegate::menuBarDidSelectCheckForUpdates() {
    // Deferred, so the update check starts after the menu's own handling returns.
    later([](AppDelegate& self) { self.updateManager_.checkForUpdates(); });
}

void AppDelegate::menuBarDidSelectPasteLastTranscription() {
    pasteLastTranscription();
}
void AppDelegate::menuBarDidSelectQuit() {
    quit();
}

// Same rule as a push-to-talk press: starts only from Idle, checked on the later turn.
void AppDelegate::floatingPillDidStartRecording() {
    later([](AppDelegate& self) {
        if (self.recordingState_->phase() != RecordingPhase::Idle) {
            Logger::hotkey().debug("フローティングピル: 既に録音中のため開始をスキップ");
            return;
        }
        self.recordingCoordinator_->startRecording();
    });
}

void AppDelegate::floatingPillDidStopRecording() {
    // Stops only a Recording phase; during processing the request does nothing.
    later([](AppDelegate& self) {
        if (self.recordingState_->phase() == RecordingPhase::Recording)
            self.recordingCoordinator_->stopRecording();
    });
}

void AppDelegate::floatingPillDidCancelRecording() {
    // No phase check here: the coordinator alone decides what cancelling means in each phase.
    later([](AppDelegate& self) { self.recordingCoordinator_->cancelRecording(); });
}

// The pill's requests reuse the menu's paths, so both open the same window and page.
void AppDelegate::floatingPillDidRequestShowHistory() {
    menuBarDidSelectHistory();
}
void AppDelegate::floatingPillDidRequestPasteLastTranscription() {
    pasteLastTranscription();
}
void AppDelegate::floatingPillDidRequestSettings() {
    menuBarDidSelectSettings();
}
void AppDelegate::floatingPillDidRequestQuit() {
    quit();
}

} // namespace quillory
