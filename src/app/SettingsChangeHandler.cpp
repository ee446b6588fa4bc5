#include "app/SettingsChangeHandler.h"

#include "app/AppComponents.h"
#include "app/RecordingPillRelay.h"
#include "app/ShortcutHandlers.h"
#include "app/WhisperModelLoadController.h"
#include "common/Logger.h"
#include "coordinators/WhisperRecognizerPort.h"
#include "managers/MicrophoneManager.h"
#include "managers/PressCapture.h"
#include "managers/SpeechRecognizer.h"
#include "managers/TextInputManager.h"
#include "managers/TrayMenuManager.h"
#include "models/SettingsManager.h"
#include "models/SupportedLanguage.h"
#include "platform/AutostartEntry.h"
#include "views/FloatingPillWindowController.h"
#include "views/SettingsWindowController.h"

namespace quillory {

namespace {

QString caseName(SpeechRecognitionEngine engine) {
    return engine == SpeechRecognitionEngine::Whisper ? QStringLiteral("whisper")
                                                      : QStringLiteral("systemRecognizer");
}

QString caseName(TextInputMethod method) {
    return method == TextInputMethod::Clipboard ? QStringLiteral("clipboard")
                                                : QStringLiteral("direct");
}

} // namespace

SettingsChangeHandler::SettingsChangeHandler(AppComponents& app, ShortcutHandlers& shortcuts,
                                             WhisperModelLoadController& models,
                                             RecordingPillRelay& pill)
    : app_(app)
    , shortcuts_(shortcuts)
    , models_(models)
    , pill_(pill) {}

void SettingsChangeHandler::reportSettingsSaveFailures() {
    // The menu and the pages already show the change; without a word the user would find it gone
    // at the next start.
    connect(app_.settingsManager.get(), &SettingsManager::saveFailed, this,
            [this, alive = app_.alive](const QString& reason) {
                auto owner = alive.lock();
                if (!owner || !app_.trayMenuManager)
                    return;
                app_.trayMenuManager->showMessage(
                    QStringLiteral("設定を保存できません"),
                    reason + QStringLiteral("\n変更はこのまま使えますが、終了すると失われます。"));
            });
}

void SettingsChangeHandler::observeSettingsChanges() {
    const std::weak_ptr<void> alive = app_.alive;
    // The record as it stands, then every assigned one, heard before it is stored.
    handleSettingsChange(app_.settingsManager->settings());
    connect(app_.settingsManager.get(), &SettingsManager::settingsAboutToChange, this,
            [this, alive](const AppSettings& settings) {
                if (auto owner = alive.lock())
                    handleSettingsChange(settings);
            });
    // The device list is followed from a later turn, like every asynchronous subscription: the
    // list as it stands, then every one the manager publishes, for as long as the menu exists.
    app_.later([this, alive] {
        MicrophoneManager& microphones = MicrophoneManager::shared();
        TrayMenuManager* menu = app_.trayMenuManager.get();
        menu->updateMicrophoneList(microphones.availableDevices());
        QObject::connect(&microphones, &MicrophonePort::availableDevicesChanged, menu,
                         [alive, menu, &microphones] {
                             if (auto owner = alive.lock())
                                 menu->updateMicrophoneList(microphones.availableDevices());
                         });
    });
}

void SettingsChangeHandler::handleSettingsChange(const AppSettings& settings) {
    if (engineWatch_.changed(settings.speechEngine)) {
        Logger::settings().info("音声エンジンが変更されました: %s",
                                caseName(settings.speechEngine));
        if (settings.speechEngine == SpeechRecognitionEngine::Whisper)
            models_.loadWhisperModelIfNeeded();
        else
            app_.speechRecognizer->prepare();
    }
    if (modelWatch_.changed(settings.whisperModel))
        models_.handleModelChange(settings.whisperModel, settings);
    if (inputMethodWatch_.changed(settings.inputMethod)) {
        const TextInputMethod method = settings.inputMethod;
        app_.later([this, method] {
            Logger::settings().info(
                "入力方式が変更されました: %s → TextInputManager.%s", caseName(method),
                method == TextInputMethod::Clipboard ? QStringLiteral("clipboard")
                                                     : QStringLiteral("keyboardEvents"));
            AppSettings s = app_.settingsManager->settings();
            s.inputMethod = method;
            setupTextInputManager(s);
        });
    }
    TrayMenuManager& menu = *app_.trayMenuManager;
    if (languageWatch_.changed(settings.languageCode)) {
        Logger::settings().info("言語コードが変更されました: %s", settings.languageCode);
        if (menu.currentLanguageCode() != settings.languageCode) {
            menu.setCurrentLanguageCode(settings.languageCode);
            menu.updateLanguageMenuSelection();
        }
        setupSpeechLanguage(settings, false);
        // A loaded Whisper model decodes the next dictation in the new language, without a reload.
        app_.whisperRecognizer->setLanguage(settings.whisperLanguageCode());
    }
    if (microphoneWatch_.changed(settings.microphoneId)) {
        Logger::settings().info("マイクIDが変更されました: %s", settings.microphoneId);
        if (menu.currentMicrophoneId() != settings.microphoneId) {
            menu.setCurrentMicrophoneId(settings.microphoneId);
            menu.updateMicrophoneMenuSelection();
        }
        // Capture follows the chosen microphone from now on.
        app_.speechRecognizer->setPreferredInputDevice(settings.microphoneId);
        app_.pressCapture->setPreferredDevice(settings.microphoneId);
        MicrophoneManager::shared().followSelectedDeviceId(settings.microphoneId);
    }
    if (floatingBarWatch_.changed(settings.showFloatingBar)) {
        Logger::settings().info("フローティングバー表示設定が変更されました: %{bool}d",
                                settings.showFloatingBar);
        app_.later([this] { pill_.updateFloatingPillVisibility(); });
    }
    if (demoModeWatch_.changed(settings.demoMode)) {
        Logger::settings().info("デモモード設定が変更されました: %{bool}d", settings.demoMode);
        const bool demo = settings.demoMode;
        app_.later([this, demo] {
            if (app_.floatingPillWindowController)
                app_.floatingPillWindowController->setDemoMode(demo);
        });
    }
    if (taskbarWatch_.changed(settings.showInTaskbar)) {
        Logger::settings().info("タスクバー表示設定が変更されました: %{bool}d",
                                settings.showInTaskbar);
        updateTaskbarVisibility(settings.showInTaskbar);
    }
    if (launchAtLoginWatch_.changed(settings.launchAtLogin)) {
        Logger::settings().info("ログイン時起動設定が変更されました: %{bool}d",
                                settings.launchAtLogin);
        applyLaunchAtLogin(settings.launchAtLogin);
    }
    // Each watch must see every record, so no short-circuit.
    const bool handsFree = handsFreeWatch_.noteChanged(ShortcutTriple::handsFree(settings));
    const bool pushToTalk = pushToTalkWatch_.noteChanged(ShortcutTriple::pushToTalk(settings));
    const bool pasteLast = pasteLastWatch_.noteChanged(ShortcutTriple::pasteLast(settings));
    if ((handsFree || pushToTalk || pasteLast) && !shortcutChangePending_) {
        shortcutChangePending_ = true;
        app_.later([this] { applyShortcutChanges(); });
    }
}

// On the turn after the writes, with the record as they left it: the tray and the log see whole
// shortcuts only, never a new key with the old modifiers.
void SettingsChangeHandler::applyShortcutChanges() {
    shortcutChangePending_ = false;
    const AppSettings settings = app_.settingsManager->settings();
    TrayMenuManager& menu = *app_.trayMenuManager;
    if (handsFreeWatch_.take(ShortcutTriple::handsFree(settings))) {
        Logger::settings().info("ハンズフリーショートカットが変更されました");
        shortcuts_.setupHandsFreeHotkey(settings);
    }
    if (const auto t = pushToTalkWatch_.take(ShortcutTriple::pushToTalk(settings))) {
        Logger::settings().info("録音ショートカットが変更されました (tapCount=%ld)", t->tapCount);
        shortcuts_.registerPushToTalk(settings);
        menu.updateShortcutDisplay(t->keyCode, t->modifiers, t->tapCount);
    }
    if (const auto t = pasteLastWatch_.take(ShortcutTriple::pasteLast(settings))) {
        Logger::settings().info("最後の文字起こし貼り付けショートカットが変更されました");
        shortcuts_.setupLastTranscriptionHotkey(settings);
        menu.updatePasteLastShortcutDisplay(t->keyCode, t->modifiers, t->tapCount);
        if (app_.floatingPillWindowController)
            app_.floatingPillWindowController->setPasteLastShortcut(t->keyCode, t->modifiers,
                                                                    t->tapCount);
    }
}

void SettingsChangeHandler::updateTaskbarVisibility(bool showInTaskbar) {
    // The setting (stored under its old key "showInDock") decides whether the settings window has
    // a taskbar entry.
    app_.showInTaskbar = showInTaskbar;
    if (app_.settingsWindowController)
        app_.settingsWindowController->setShowsInTaskbar(showInTaskbar);
    Logger::settings().info(showInTaskbar ? "タスクバー表示を有効化しました"
                                          : "タスクバー表示を無効化しました");
}

void SettingsChangeHandler::applyLaunchAtLogin(bool enabled) {
    // A failure is logged by the entry; the switch keeps the user's choice for the next start.
    app_.autostart->setEnabled(enabled);
}

void SettingsChangeHandler::setupTextInputManager(const AppSettings& settings) {
    app_.textInputManager->setInputMethod(settings.inputMethod == TextInputMethod::Clipboard
                                              ? TextInputManager::InputMethod::Clipboard
                                              : TextInputManager::InputMethod::KeyboardEvents);
}

void SettingsChangeHandler::setupSpeechLanguage(const AppSettings& settings, bool log) {
    const SupportedLanguage language =
        SupportedLanguage::get(settings.languageCode, SupportedLanguage::japanese());
    const std::optional<QString> locale = language.systemRecognizerLocale();
    app_.speechRecognizer->setLanguage(locale);
    if (log)
        Logger::settings().info("システム音声認識の言語を初期設定: %s",
                                locale.value_or(QStringLiteral("default")));
    // Loaded now rather than at the next press, which on a busy machine would keep that dictation
    // waiting for seconds; only while this engine is in use, as the model takes about 100 MB.
    if (settings.speechEngine == SpeechRecognitionEngine::SystemRecognizer)
        app_.speechRecognizer->prepare();
}

} // namespace quillory
