/*
 * Wires the three global shortcuts to the recording flow. Each hotkey manager gets callbacks:
 * onPress starts the microphone capture on the shortcuts' thread, while onKeyDown and onKeyUp hand
 * the decision to the main thread through app_.later. There, the recording phase picks start, stop
 * or nothing, and the press capture is dismissed. Registration faults reach the pill window and
 * the tray through the fault tracker's signals. A shortcut-settings notification registers all
 * three shortcuts again from a fresh copy of the settings, and every deferred callback first locks
 * app_.alive and does nothing once it has expired.
 */
#include "app/ShortcutHandlers.h"

#include "app/AppComponents.h"
#include "app/DesktopBridge.h"
#include "common/Logger.h"
#include "common/NotificationCenter.h"
#include "common/UserText.h"
#include "coordinators/RecordingCoordinator.h"
#include "managers/HistoryManager.h"
#include "managers/HotkeyManager.h"
#include "managers/PressCapture.h"
#include "managers/ShortcutFaultTracker.h"
#include "managers/TextInputManager.h"
#include "managers/TrayMenuManager.h"
#include "models/ModifierFlags.h"
#include "models/SettingsManager.h"
#include "platform/Pasteboard.h"
#include "state/RecordingState.h"
#include "views/FloatingPillWindowController.h"

namespace quillory {

// Holds only a reference, so the components must outlive this object and every callback it
// installs, since each of those captures this.
ShortcutHandlers::ShortcutHandlers(AppComponents& app)
    : app_(app) {}

void ShortcutHandlers::setupShortcutRegistration() {
    // The three hotkey managers and the settings manager must already exist, because they are
    // dereferenced here.
    app_.shortcutRegistration = std::make_unique<ShortcutFaultTracker>(
        *app_.hotkeyManager, *app_.handsFreeHotkeyManager, *app_.lastTranscriptionHotkeyManager,
        *app_.settingsManager);
    ShortcutFaultTracker* tracker = app_.shortcutRegistration.get();
    // The tracker is the context object, so Qt drops this connection when the tracker is
    // destroyed; the alive check covers the other components.
    QObject::connect(tracker, &ShortcutFaultTracker::faultChanged, tracker,
                     [this, alive = app_.alive](ShortcutSlot slot, ShortcutFault fault) {
                         auto owner = alive.lock();
                         if (!owner)
                             return;
                         // The pill is told before the tray check, so it still learns whether
                         // paste-last works when there is no tray; the hands-free slot reaches
                         // neither the pill nor the tray.
                         if (slot == ShortcutSlot::PasteLast && app_.floatingPillWindowController)
                             app_.floatingPillWindowController->setPasteLastShortcutWorks(
                                 fault == ShortcutFault::None);
                         if (!app_.trayMenuManager)
                             return;
                         if (slot == ShortcutSlot::PushToTalk)
                             app_.trayMenuManager->setPushToTalkFault(fault);
                         else if (slot == ShortcutSlot::PasteLast)
                             app_.trayMenuManager->setPasteLastFault(fault);
                     });
    QObject::connect(tracker, &ShortcutFaultTracker::notificationRequested, tracker,
                     [this, alive = app_.alive](const QString& title, const QString& message) {
                         if (auto owner = alive.lock(); owner && app_.trayMenuManager)
                             app_.trayMenuManager->showMessage(title, message);
                     });
}

void ShortcutHandlers::setupHotkey() {
    const bool trusted = app_.desktopBridge->isAccessibilityTrusted();
    Logger::permission().info("アクセシビリティ権限: %s",
                              trusted ? QStringLiteral("許可済み") : QStringLiteral("未許可"));
    if (!trusted)
        Logger::permission().error("アクセシビリティ権限が必要です。設定画面を開きます。");

    // The microphone starts at the press itself; the recording that the main thread starts on
    // its turn takes what it heard meanwhile, and a press that starts none lets it go.
    app_.hotkeyManager->onPress = pressStartsCapture();
    app_.hotkeyManager->onKeyDown = [this, alive = app_.alive] {
        Logger::hotkey().info("プッシュトゥトーク: キー押下検出");
        if (auto owner = alive.lock())
            app_.later([this] {
                // Any phase other than Idle skips the start, so a repeated key-down during
                // processing cannot begin a second recording.
                if (app_.recordingState->phase() != RecordingPhase::Idle)
                    Logger::hotkey().debug("プッシュトゥトーク: 既に録音中のため開始をスキップ");
                else
                    app_.recordingCoordinator->startRecording();
                app_.pressCapture->dismiss();
            });
    };
    app_.hotkeyManager->onKeyUp = [this, alive = app_.alive] {
        Logger::hotkey().info("プッシュトゥトーク: キー解放検出");
        if (auto owner = alive.lock())
            app_.later([this] {
                // Only Recording is stopped: a release during Processing or Idle is ignored, so a
                // press whose start was skipped leaves nothing to stop.
                if (app_.recordingState->phase() == RecordingPhase::Recording) {
                    Logger::hotkey().info("プッシュトゥトーク: 録音を停止");
                    app_.recordingCoordinator->stopRecording();
                }
            });
    };
    Logger::hotkey().info("プッシュトゥトークのショートカットを登録します");
    // All three registrations below read the same settings record.
    const AppSettings& settings = app_.settingsManager->settings();
    registerPushToTalk(settings);
    setupHandsFreeHotkey(settings);
    setupLastTranscriptionHotkey(settings);
}

std::function<void()> ShortcutHandlers::pressStartsCapture() const {
    // Runs on the shortcuts' thread: it reaches only the capture, which outlives the shortcuts.
    return [capture = app_.pressCapture.get()] {
        if (capture)
            capture->pressed();
    };
}

void ShortcutHandlers::registerPushToTalk(const AppSettings& settings) {
    app_.hotkeyManager->requiredTapCount = settings.hotkeyTapCount;
    app_.hotkeyManager->scheduleShortcut(settings.hotkeyKeyRaw, settings.hotkeyModifiersRaw,
                                         settings.hotkeyTapCount);
}

void ShortcutHandlers::setupHandsFreeHotkey(const AppSettings& settings) {
    HotkeyManager& manager = *app_.handsFreeHotkeyManager;
    // This method also runs on every settings change, so each callback is assigned afresh; onKeyUp
    // is cleared because the toggle acts only on key-down.
    manager.onPress = pressStartsCapture();
    manager.onKeyDown = [this, alive = app_.alive] {
        if (auto owner = alive.lock())
            app_.later([this] {
                // One key toggles: Recording stops, Idle starts, and Processing is skipped so that
                // a press while text is still being handled does not start over it.
                switch (app_.recordingState->phase()) {
                case RecordingPhase::Recording:
                    Logger::hotkey().info("ハンズフリー: 録音停止");
                    app_.recordingCoordinator->stopRecording();
                    break;
                case RecordingPhase::Processing:
                    Logger::hotkey().debug("ハンズフリー: 処理中のためスキップ");
                    break;
                case RecordingPhase::Idle:
                    Logger::hotkey().info("ハンズフリー: 録音開始");
                    app_.recordingCoordinator->startRecording();
                    break;
                }
                app_.pressCapture->dismiss();
            });
    };
    manager.onKeyUp = nullptr;
    manager.requiredTapCount = settings.handsFreeHotkeyTapCount;
    // Key code 0 without modifiers means "no shortcut": the manager then only unregisters.
    manager.scheduleShortcut(settings.handsFreeHotkeyKeyRaw, settings.handsFreeHotkeyModifiersRaw,
                             settings.handsFreeHotkeyTapCount);
    // This test only decides the log line: the schedule above has already run, and with both the
    // key code and the shortcut-mask modifiers at zero it only unregisters.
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

void ShortcutHandlers::setupLastTranscriptionHotkey(const AppSettings& settings) {
    HotkeyManager& manager = *app_.lastTranscriptionHotkeyManager;
    // No onPress is set here, so this shortcut does not start the capture, and the paste runs
    // directly in the callback rather than through app_.later.
    manager.onKeyDown = [this, alive = app_.alive] {
        Logger::hotkey().info("最後の文字起こし貼り付けショートカット押下");
        if (auto owner = alive.lock())
            pasteLastTranscription();
    };
    manager.requiredTapCount = settings.lastTranscriptionHotkeyTapCount;
    manager.scheduleShortcut(settings.lastTranscriptionHotkeyKeyRaw,
                             settings.lastTranscriptionHotkeyModifiersRaw,
                             settings.lastTranscriptionHotkeyTapCount);
}

void ShortcutHandlers::pasteLastTranscription() {
    // With no history there is only a debug line, and nothing is copied or inserted.
    const auto entry = app_.historyManager.latestEntry();
    if (!entry) {
        Logger::history().debug("履歴がありません");
        return;
    }
    // Only the first 30 characters are logged, wrapped as private.
    Logger::history().info("最後の文字起こしを貼り付け: %s...",
                           Private(UserText::prefix(entry->text, 30)));
    // The clipboard keeps the newest text whichever way it is inserted, also when it is typed.
    if (app_.pasteboard && !app_.pasteboard->setString(entry->text))
        Logger::input().error("クリップボードへのコピーに失敗しました");
    app_.textInputManager->inputText(entry->text);
}

void ShortcutHandlers::observeShortcutNotifications() {
    // The returned token is kept in app_.cancellables, so the observer lasts as long as that list
    // does.
    app_.cancellables.push_back(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(NotificationCenter::shortcutSettingsChanged),
        [this, alive = app_.alive] {
            auto owner = alive.lock();
            if (!owner)
                return;
            Logger::settings().info("ショートカット設定変更通知を受信 - HotkeyManagerを更新");
            // A copy, not a reference, so the three registrations and the tray update all use one
            // unchanging snapshot.
            const AppSettings settings = app_.settingsManager->settings();
            registerPushToTalk(settings);
            setupHandsFreeHotkey(settings);
            setupLastTranscriptionHotkey(settings);
            // The tray shows only the push-to-talk combination.
            app_.trayMenuManager->updateShortcutDisplay(
                settings.hotkeyKeyRaw, settings.hotkeyModifiersRaw, settings.hotkeyTapCount);
        }));
}

} // namespace quillory
