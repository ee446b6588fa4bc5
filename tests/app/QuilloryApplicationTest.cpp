// the application class's reactions to settings changes that concern the Whisper recogniser,
// with the real program around it (headless) and a recording fake in place of the engine.
#include "app/QuilloryApplication.h"
#include "app/ApplicationFixture.h"
#include "coordinators/FakePorts.h"
#include "coordinators/RecordingCoordinator.h"
#include "managers/HistoryManager.h"
#include "managers/MicrophoneManager.h"
#include "managers/PressCapture.h"
#include "managers/TrayMenuManager.h"
#include "models/HotkeyKeyTable.h"
#include "models/ModifierFlags.h"
#include "models/SettingsManager.h"
#include "ports/WhisperModelStatusPort.h"
#include "state/RecordingState.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeCaptureAuthorization.h"
#include "support/FakeGlobalHotkeyProvider.h"
#include "support/FakeKeyEventMonitorProvider.h"
#include "support/FakeStreamingRecognizer.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "views/FloatingPillWindowController.h"
#include "views/SettingsPageServices.h"
#include "views/ShortcutCaptureManager.h"
#include "views/ShortcutInputViewModel.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

using namespace quillory;

namespace {

using QuilloryApplicationTest = test::ApplicationFixture;

const QString kSmall = variantName(WhisperModel::Small);
const QString kBase = variantName(WhisperModel::Base);
const QString kTiny = variantName(WhisperModel::Tiny);

} // namespace

TEST_F(QuilloryApplicationTest, ModelChosenWhileTheSystemRecogniserRunsIsLoadedOnReturn) {
    launch([](AppSettings& s) {
        s.speechEngine = SpeechRecognitionEngine::Whisper;
        s.whisperModel = WhisperModel::Small;
        s.languageCode = QStringLiteral("en");
    });
    EXPECT_EQ(journal.calls, QStringList{"whisper.load " + kSmall + " en"});
    finishLoad();

    change([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::SystemRecognizer; });
    change([](AppSettings& s) { s.whisperModel = WhisperModel::Base; });
    EXPECT_EQ(journal.calls.size(), 1); // nothing loads while Whisper is not in use
    change([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::Whisper; });
    EXPECT_EQ(journal.calls.last(), "whisper.load " + kBase + " en");

    // Coming back without a model change keeps the loaded one.
    finishLoad();
    journal.calls.clear();
    change([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::SystemRecognizer; });
    change([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::Whisper; });
    EXPECT_TRUE(journal.calls.isEmpty());
}

TEST_F(QuilloryApplicationTest, ModelAndLanguageChangesReachTheLoadedRecogniser) {
    launch([](AppSettings& s) {
        s.speechEngine = SpeechRecognitionEngine::Whisper;
        s.whisperModel = WhisperModel::Small;
        s.languageCode = QStringLiteral("ja");
    });
    finishLoad();
    journal.calls.clear();

    change([](AppSettings& s) { s.whisperModel = WhisperModel::Tiny; });
    EXPECT_EQ(journal.calls, QStringList({"whisper.unload", "whisper.load " + kTiny + " ja"}));
    finishLoad();
    journal.calls.clear();

    change([](AppSettings& s) { s.languageCode = QStringLiteral("auto"); });
    change([](AppSettings& s) { s.languageCode = QStringLiteral("en"); });
    EXPECT_EQ(journal.calls, QStringList({"whisper.language auto", "whisper.language en"}));
}

// The tray's caption names the push-to-talk shortcut in force, as the shortcuts page shows it.
TEST_F(QuilloryApplicationTest, TrayCaptionFollowsThePushToTalkShortcut) {
    launch([](AppSettings& s) { s.hotkeyTapCount = 3; });
    const auto caption = [this] {
        return application->trayMenuManager()->shortcutMenuItem()->text();
    };
    EXPECT_EQ(caption(), QStringLiteral("Ctrl + Alt + Space ×3 を押しながら話す"));
    change([](AppSettings& s) { s.hotkeyTapCount = 1; });
    EXPECT_EQ(caption(), QStringLiteral("Ctrl + Alt + Space を押しながら話す"));
    change([](AppSettings& s) {
        s.hotkeyKeyRaw = 40;
        s.hotkeyModifiersRaw = 0x20000 | 0x100000;
        s.hotkeyTapCount = 1;
    });
    EXPECT_EQ(caption(), QStringLiteral("Shift + Super + K を押しながら話す"));
}

// A capture writes the key code, the modifiers and the tap count one after the other: the tray
// shows only the whole new combination, never the new key with the old modifiers, and only the
// shortcut that changed is logged as changed.
TEST_F(QuilloryApplicationTest, ACapturedShortcutReachesTheTrayWhole) {
    launch([](AppSettings& s) {
        s.hotkeyKeyRaw = 101; // F9
        s.hotkeyModifiersRaw = 0;
    });
    QAction* caption = application->trayMenuManager()->shortcutMenuItem();
    ASSERT_EQ(caption->text(), QStringLiteral("F9 を押しながら話す"));
    QStringList captions;
    QObject::connect(caption, &QAction::changed, [&] { captions << caption->text(); });
    logs.clear();

    test::FakeKeyEventMonitorProvider keys;
    ShortcutCaptureManager capture(sched, keys, hotkeys);
    ShortcutInputViewModel row(capture);
    row.setSettingsManager(&application->settingsManager());
    row.setField(QStringLiteral("hotkey"));
    row.setTitle(QStringLiteral("録音"));
    row.startCapturing();
    KeyDownEvent press;
    press.keyCode = 49;
    press.modifiers = 0xC0000; // Ctrl+Alt+Space
    keys.sendLocal(press);
    sched.advanceSeconds(0.4);
    sched.runPending();

    EXPECT_EQ(application->settingsManager().settings().hotkeyKeyRaw, 49u);
    EXPECT_EQ(captions, QStringList{QStringLiteral("Ctrl + Alt + Space を押しながら話す")});
    EXPECT_EQ(logs.messages("Settings").filter(QStringLiteral("が変更されました")),
              QStringList{QStringLiteral("録音ショートカットが変更されました (tapCount=1)")});
}

// The paste-last entries of the tray's and the pill's menus name the paste-last shortcut in force.
TEST_F(QuilloryApplicationTest, PasteLastEntriesFollowThePasteLastShortcut) {
    launch([](AppSettings&) {});
    const auto entries = [this] {
        return QStringList{application->trayMenuManager()->pasteLastMenuItem()->text(),
                           application->floatingPillWindowController()
                               ->makeContextMenu()
                               ->actions()
                               .first()
                               ->text()};
    };
    const QString title = QStringLiteral("最後の文字起こしを貼り付け");
    EXPECT_EQ(entries(), QStringList(2, title + QStringLiteral("\tCtrl + Super + V")));
    change([](AppSettings& s) {
        s.lastTranscriptionHotkeyKeyRaw = 40;
        s.lastTranscriptionHotkeyModifiersRaw = 0xC0000;
        s.lastTranscriptionHotkeyTapCount = 2;
    });
    EXPECT_EQ(entries(), QStringList(2, title + QStringLiteral("\tCtrl + Alt + K ×2")));
    change([](AppSettings& s) {
        s.lastTranscriptionHotkeyKeyRaw = 0;
        s.lastTranscriptionHotkeyModifiersRaw = 0;
    });
    EXPECT_EQ(entries(), QStringList(2, title));
}

// The tray names only shortcuts that fire, and says why push-to-talk does not: a key the keyboard
// layout lacks is named as missing, and a paste chord stored long ago is not grabbed at all.
TEST_F(QuilloryApplicationTest, TrayAndPillNameOnlyShortcutsThatFire) {
    using Combination = test::FakeGlobalHotkeyProvider::Combination;
    hotkeys.missingKeys = {HotkeyKey::F13};
    launch([](AppSettings& s) {
        s.hotkeyKeyRaw = 105; // Ctrl+F13
        s.hotkeyModifiersRaw = 0x40000;
        s.lastTranscriptionHotkeyModifiersRaw = 0x40000; // Ctrl+V
    });
    TrayMenuManager& menu = *application->trayMenuManager();
    const QString title = QStringLiteral("最後の文字起こしを貼り付け");
    EXPECT_EQ(menu.shortcutMenuItem()->text(),
              QStringLiteral("録音ショートカットのキーが現在のキーボード配列にありません"));
    EXPECT_TRUE(logs.contains("Hotkey", LogLevel::Error,
                              "ショートカットを登録できません: 「録音」（Ctrl + F13） "
                              "のキーは現在のキーボード配列にありません。設定 > ショートカット "
                              "で別のショートカットを設定してください。"));
    EXPECT_EQ(menu.pasteLastMenuItem()->text(), title);
    // The pill's menu offers the same entry.
    const auto pillPasteEntry = [&] {
        return application->floatingPillWindowController()->makeContextMenu()->actions()[0]->text();
    };
    EXPECT_EQ(pillPasteEntry(), title);
    // Push-to-talk (refused) and hands-free are registered; the paste chord is not.
    EXPECT_EQ(hotkeys.live(),
              (std::vector<Combination>{{HotkeyKey::F13, 0x40000}, {HotkeyKey::Space, 0x140000}}));
    for (const Combination& live : hotkeys.live())
        EXPECT_NE(live, (Combination{HotkeyKey::V, 0x40000}));

    change([](AppSettings& s) { s.lastTranscriptionHotkeyModifiersRaw = 0xC0000; });
    EXPECT_EQ(menu.pasteLastMenuItem()->text(), title + QStringLiteral("\tCtrl + Alt + V"));
    EXPECT_EQ(pillPasteEntry(), title + QStringLiteral("\tCtrl + Alt + V"));
    // Another program holds the next one.
    hotkeys.refused = {Combination{HotkeyKey::V, 0x1C0000}};
    change([](AppSettings& s) { s.lastTranscriptionHotkeyModifiersRaw = 0x1C0000; });
    EXPECT_EQ(menu.pasteLastMenuItem()->text(), title);
    EXPECT_EQ(pillPasteEntry(), title);
}

TEST_F(QuilloryApplicationTest, SystemRecogniserAtStartLoadsNoModel) {
    launch([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::SystemRecognizer; });
    EXPECT_TRUE(journal.calls.isEmpty());
}

// The system recogniser's model loads in the background at start and after each change of
// language, so that no dictation waits for it; only while that engine is in use.
TEST_F(QuilloryApplicationTest, TheSystemRecognisersModelLoadsAheadOfTheFirstDictation) {
    using E = SpeechRecognitionEngine;
    launch([](AppSettings& s) {
        s.speechEngine = E::Whisper;
        s.languageCode = QStringLiteral("en");
    });
    // The recogniser made at the start and the stored language's.
    ASSERT_EQ(recognizers->created.size(), 2u) << recognizers->requested.join(u',').toStdString();
    for (const auto& recognizer : recognizers->created)
        EXPECT_EQ(recognizer->prepareCount, 0);
    const auto prepared = [this] { return recognizers->last()->prepareCount; };

    change([](AppSettings& s) { s.speechEngine = E::SystemRecognizer; });
    EXPECT_EQ(prepared(), 1);
    change([](AppSettings& s) { s.languageCode = QStringLiteral("ja"); });
    EXPECT_EQ(recognizers->last()->localeIdentifier(), QStringLiteral("en-US")); // the fallback
    EXPECT_EQ(prepared(), 1); // the new language's recogniser
    change([](AppSettings& s) { s.speechEngine = E::Whisper; });
    change([](AppSettings& s) { s.languageCode = QStringLiteral("en"); });
    EXPECT_EQ(prepared(), 0);
}

// A dictation lost because its recognition never finished: the pill says why for two seconds,
// then shows what it would have shown, hidden when the settings hide it.
TEST_F(QuilloryApplicationTest, ALostDictationIsToldOnThePill) {
    launch([](AppSettings& s) {
        s.speechEngine = SpeechRecognitionEngine::SystemRecognizer;
        s.playSoundOnStart = false;
        s.playSoundOnComplete = false;
        s.muteBackgroundAudio = false;
    });
    for (const bool bar : {true, false}) {
        SCOPED_TRACE(bar);
        change([bar](AppSettings& s) { s.showFloatingBar = bar; });
        recognizers->last()->decoderLags = true;
        emit application->floatingPillWindowController()->startRecordingRequested();
        sched.runPending();
        ASSERT_EQ(phase(), RecordingPhase::Recording);
        emit application->floatingPillWindowController()->stopRecordingRequested();
        sched.runPending();
        ASSERT_EQ(phase(), RecordingPhase::Processing);
        recognizers->last()->lastTask()->takeAllAudio();
        sched.advanceSeconds(3.0);

        EXPECT_EQ(phase(), RecordingPhase::Idle);
        EXPECT_TRUE(pill().state().is(FloatingPillState::Kind::Blocked));
        EXPECT_EQ(pill().blockedReason(), RecordingCoordinator::recognitionTimeoutReason);
        EXPECT_NE(application->floatingPillWindowController()->window(), nullptr);
        sched.advanceSeconds(2.0);
        EXPECT_TRUE(pill().state().is(FloatingPillState::Kind::Idle));
        EXPECT_EQ(application->floatingPillWindowController()->window() != nullptr, bar);
    }
}

// With the bar off, two failures told within two seconds: the second keeps the pill for its own
// two seconds, not for what the first one had left of its time.
TEST_F(QuilloryApplicationTest, EachFailureKeepsTheHiddenPillForItsWholeTime) {
    launch([](AppSettings& s) { s.showFloatingBar = false; });
    FloatingPillWindowController& controller = *application->floatingPillWindowController();
    RecordingCoordinator& coordinator = *application->recordingCoordinator();
    ASSERT_EQ(controller.window(), nullptr);
    const QString first = RecordingCoordinator::recognitionTimeoutReason;
    const QString second = QStringLiteral("キーボード占有中");

    emit coordinator.dictationFailed(first);
    sched.runPending();
    EXPECT_NE(controller.window(), nullptr);
    sched.advanceSeconds(1.5);
    emit coordinator.keyboardHeld(second);
    sched.runPending();
    sched.advanceSeconds(1.9); // the first message's time is long over
    EXPECT_NE(controller.window(), nullptr);
    EXPECT_TRUE(pill().state().is(FloatingPillState::Kind::Blocked));
    EXPECT_EQ(pill().blockedReason(), second);
    sched.advanceSeconds(0.2);
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_TRUE(pill().state().is(FloatingPillState::Kind::Idle));
}

// The push-to-talk press reaches the microphone at once, on the shortcuts' own thread, while the
// main thread is still busy: the recording that the main thread starts on its turn receives the
// audio from the press on, then the live audio. A press whose start is refused (the Whisper model
// is still loading) lets the microphone go.
TEST_F(QuilloryApplicationTest, TheAudioFromThePressReachesTheRecordingWhileTheMainThreadIsBusy) {
    launch([](AppSettings& s) {
        s.speechEngine = SpeechRecognitionEngine::SystemRecognizer;
        s.playSoundOnStart = false;
        s.muteBackgroundAudio = false;
    });
    ASSERT_FALSE(captures.empty());
    FakeAudioCapture& microphone = *captures.front();
    microphone.generate(3.0, [](int, std::int64_t frame) { return frame / 100000.0f; });
    const AppSettings& d = AppSettings::defaults();
    const HotkeyKey key = *HotkeyKeyTable::key(d.hotkeyKeyRaw);
    const std::uint64_t modifiers = d.hotkeyModifiersRaw & ModifierFlags::hotkeyMask;
    const auto waitForPressCapture = [this] { application->pressCapture()->waitUntilIdle(); };

    ASSERT_TRUE(hotkeys.press(key, modifiers)); // the main thread has no turn until runPending
    waitForPressCapture();
    ASSERT_TRUE(microphone.isRunning());
    EXPECT_EQ(phase(), RecordingPhase::Idle);
    ASSERT_EQ(microphone.deliver(20), 20); // what the user says meanwhile
    sched.runPending();
    ASSERT_EQ(phase(), RecordingPhase::Recording);
    const auto task = recognizers->last()->lastTask();
    ASSERT_TRUE(task);
    microphone.deliver(5);
    ASSERT_EQ(task->request->appendedBufferCount(), 25u);
    SpeechRecognitionRequest::Chunk chunk;
    for (int buffer = 0; buffer < 25; ++buffer) {
        ASSERT_EQ(task->request->next(chunk), SpeechRecognitionRequest::Next::Chunk);
        const auto from = microphone.samples[0].begin() + buffer * chunk.frameCount();
        ASSERT_TRUE(std::equal(chunk.channels[0].begin(), chunk.channels[0].end(), from))
            << "buffer " << buffer;
    }
    EXPECT_EQ(microphone.startCount, 1);
    ASSERT_TRUE(hotkeys.release(key, modifiers));
    sched.runPending();
    EXPECT_EQ(phase(), RecordingPhase::Processing);
    sched.advanceSeconds(3.5); // the recogniser's time limit ends the dictation
    ASSERT_EQ(phase(), RecordingPhase::Idle);
    EXPECT_FALSE(microphone.isRunning());

    // Refused: the Whisper model is still loading.
    change([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::Whisper; });
    whisper->loading = true;
    ASSERT_TRUE(hotkeys.press(key, modifiers));
    waitForPressCapture();
    EXPECT_TRUE(microphone.isRunning());
    microphone.deliver(3);
    sched.runPending();
    EXPECT_TRUE(pill().state().is(FloatingPillState::Kind::Blocked));
    waitForPressCapture();
    EXPECT_FALSE(microphone.isRunning());
    EXPECT_FALSE(application->pressCapture()->isKeepingPress());
    hotkeys.release(key, modifiers);
    sched.runPending();
    EXPECT_EQ(microphone.startCount, 2);
}

// A quit just after the release, while the text is still being transcribed: the text lands in
// the history before the recogniser is stopped.
TEST_F(QuilloryApplicationTest, AQuitWhileTheTextIsRecognisedKeepsItInTheHistory) {
    launchAndStopAWhisperDictation();
    ASSERT_EQ(phase(), RecordingPhase::Processing);
    sched.postDelayed(Scheduler::seconds(0.5), [this] {
        emit whisper->transcriptionCompleted(whisper->lastDictation, QStringLiteral("quit text"));
    });

    application->shutdown();
    EXPECT_FALSE(logs.contains("Input", LogLevel::Info, "テキストを入力: quit text"));
    const QList<HistoryEntry> kept = reopenedHistory();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].text, QStringLiteral("quit text"));
}

// The transcription takes the end's whole wait for it: its text, come at the last moment, still
// has its own time to reach the history.
TEST_F(QuilloryApplicationTest, ATextThatComesAtTheEndOfTheWaitIsStillSaved) {
    launchAndStopAWhisperDictation();
    sched.postDelayed(Scheduler::seconds(5.0), [this] {
        emit whisper->transcriptionCompleted(whisper->lastDictation, QStringLiteral("last text"));
    });

    application->shutdown();
    EXPECT_TRUE(logs.contains("History", LogLevel::Info, "履歴を保存しました（last text...）"));
    const QList<HistoryEntry> kept = reopenedHistory();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].text, QStringLiteral("last text"));
}

TEST_F(QuilloryApplicationTest, AFailedModelLoadIsShownAndItsLateProgressIsDropped) {
    launch([](AppSettings& s) {
        s.speechEngine = SpeechRecognitionEngine::Whisper;
        s.whisperModel = WhisperModel::Small;
    });
    ASSERT_TRUE(whisper->loadDone);
    // A download step is on its way to the pill when the download fails.
    emit whisper->modelLoadProgressed(0.3, QStringLiteral("モデルをダウンロード中..."));
    std::exchange(whisper->loadDone, nullptr)(QStringLiteral("ネットワークに接続できません"));
    sched.runPending();
    EXPECT_TRUE(pill().state().is(FloatingPillState::Kind::Blocked));
    EXPECT_EQ(pill().blockedReason(), QStringLiteral("ネットワークに接続できません"));
    EXPECT_TRUE(logs.contains("Whisper", LogLevel::Error,
                              "Whisperモデル読み込みエラー: ネットワークに接続できません"));
    sched.advanceSeconds(2.1);
    EXPECT_TRUE(pill().state().is(FloatingPillState::Kind::Idle));

    // The next load shows its progress again.
    change([](AppSettings& s) { s.whisperModel = WhisperModel::Base; });
    ASSERT_TRUE(whisper->loadDone);
    emit whisper->modelLoadProgressed(0.4, QStringLiteral("モデルを読み込み中..."));
    sched.runPending();
    EXPECT_TRUE(pill().state().is(FloatingPillState::Kind::Loading));
}

// The pill shows a failure for two seconds only; the general page keeps the model's state: its
// progress, the whole reason of a failure, and a retry that loads the model again.
TEST_F(QuilloryApplicationTest, TheModelsStateStaysForTheSettingsPageAndARetryLoadsAgain) {
    using Phase = WhisperModelStatus::Phase;
    launch([](AppSettings& s) {
        s.speechEngine = SpeechRecognitionEngine::Whisper;
        s.whisperModel = WhisperModel::Small;
        s.languageCode = QStringLiteral("en");
    });
    ASSERT_TRUE(whisper->loadDone);
    EXPECT_EQ(application->whisperModelStatus().phase, Phase::Loading);
    whisper->phase = WhisperModelLoadingPhase::Downloading;
    emit whisper->modelLoadProgressed(0.35, QStringLiteral("モデルをダウンロード中..."));
    sched.runPending();
    EXPECT_EQ(application->whisperModelStatus(),
              (WhisperModelStatus{Phase::Downloading, 0.35, {}}));

    const QString reason = QStringLiteral("Whisperモデルの読み込みに失敗しました: "
                                          "モデルをダウンロードできません: Host not found");
    whisper->phase = WhisperModelLoadingPhase::Idle;
    std::exchange(whisper->loadDone, nullptr)(reason);
    sched.runPending();
    sched.advanceSeconds(2.1); // long after the pill's message
    EXPECT_EQ(application->whisperModelStatus(), (WhisperModelStatus{Phase::Failed, 0, reason}));

    journal.calls.clear();
    emit application->trayMenuManager()->settingsRequested();
    auto* services = application->settingsPageServices();
    ASSERT_TRUE(services && services->whisperModelStatusPort());
    services->whisperModelStatusPort()->retry();
    sched.runPending();
    EXPECT_EQ(journal.calls, QStringList{"whisper.load " + kSmall + " en"});
    EXPECT_EQ(application->whisperModelStatus().phase, Phase::Loading);
    whisper->phase = WhisperModelLoadingPhase::Loading;
    emit whisper->modelLoadProgressed(0.7, QStringLiteral("モデルを読み込み中..."));
    emit whisper->modelLoadProgressed(1.0, QStringLiteral("モデル読み込み完了"));
    finishLoad();
    EXPECT_EQ(application->whisperModelStatus().phase, Phase::Ready);
}

TEST_F(QuilloryApplicationTest, MenuChoicesWriteTheSettingsOnce) {
    launch([](AppSettings&) {});
    int writes = 0;
    QObject counting; // ends the connection with the test
    QObject::connect(&application->settingsManager(), &SettingsManager::settingsAboutToChange,
                     &counting, [&] { ++writes; });

    emit application->trayMenuManager()->languageChosen(QStringLiteral("en"));
    sched.runPending();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(application->settingsManager().settings().languageCode, QStringLiteral("en"));

    writes = 0;
    emit application->trayMenuManager()->microphoneChosen(QStringLiteral("usb-mic"));
    sched.runPending();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(application->settingsManager().settings().microphoneId, QStringLiteral("usb-mic"));
    EXPECT_EQ(MicrophoneManager::shared().selectedDeviceId(), QStringLiteral("usb-mic"));
}

TEST_F(QuilloryApplicationTest, PasteLastLeavesTheNewestTextOnTheClipboardWhateverTheMethod) {
#ifdef __SANITIZE_ADDRESS__
    // The event loop draws the shown pill: Qt keeps its shadow textures (a known ~22 KB leak).
    struct LeakCheckPause {
        LeakCheckPause() { __lsan_disable(); }
        ~LeakCheckPause() { __lsan_enable(); }
    } pause;
#endif
    launch([](AppSettings&) {});
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Nothing saved yet: the clipboard is left alone.
    clipboard->setText(QStringLiteral("ユーザーのコピー"));
    emit application->trayMenuManager()->pasteLastTranscriptionRequested();
    sched.runPending();
    EXPECT_EQ(clipboard->text(), QStringLiteral("ユーザーのコピー"));
    EXPECT_TRUE(logs.contains("History", LogLevel::Debug, "履歴がありません"));

    history.addEntry(QStringLiteral("古い文"));
    history.addEntry(QStringLiteral("最後の文"));
    history.waitUntilIdle();
    ASSERT_TRUE(sched.runUntil([&] {
        return history.latestEntry() && history.latestEntry()->text == QStringLiteral("最後の文");
    }));
    for (const TextInputMethod method : {TextInputMethod::Clipboard, TextInputMethod::Direct}) {
        SCOPED_TRACE(rawValue(method).toStdString());
        change([method](AppSettings& s) { s.inputMethod = method; });
        clipboard->setText(QStringLiteral("ユーザーのコピー"));
        emit application->floatingPillWindowController()->pasteLastTranscriptionRequested();
        sched.runPending();
        EXPECT_EQ(clipboard->text(), QStringLiteral("最後の文"));
    }
}

TEST_F(QuilloryApplicationTest, ThePillStartsOnlyFromIdleAndStopsOnlyWhileRecording) {
    launch([](AppSettings& s) {
        s.speechEngine = SpeechRecognitionEngine::Whisper;
        s.playSoundOnStart = false;
        s.playSoundOnCancel = false;
        s.muteBackgroundAudio = false;
    });
    finishLoad();
    journal.calls.clear();

    emit application->floatingPillWindowController()->startRecordingRequested();
    sched.runPending();
    ASSERT_EQ(phase(), RecordingPhase::Recording);
    emit application->floatingPillWindowController()
        ->startRecordingRequested(); // a second click while recording
    sched.runPending();
    EXPECT_EQ(journal.calls, QStringList{"whisper.start"});
    EXPECT_TRUE(logs.contains("Hotkey", LogLevel::Debug,
                              "フローティングピル: 既に録音中のため開始をスキップ"));

    emit application->floatingPillWindowController()->stopRecordingRequested();
    sched.runPending();
    EXPECT_EQ(phase(), RecordingPhase::Processing);
    // Neither a stop nor a start acts while the text is being processed.
    emit application->floatingPillWindowController()->stopRecordingRequested();
    emit application->floatingPillWindowController()->startRecordingRequested();
    sched.runPending();
    EXPECT_EQ(journal.calls, (QStringList{"whisper.start", "whisper.stop"}));
    EXPECT_EQ(phase(), RecordingPhase::Processing);

    emit application->floatingPillWindowController()->cancelRecordingRequested();
    sched.runPending();
    EXPECT_EQ(phase(), RecordingPhase::Idle);
    // A stop while idle does nothing either.
    emit application->floatingPillWindowController()->stopRecordingRequested();
    sched.runPending();
    EXPECT_EQ(journal.calls, (QStringList{"whisper.start", "whisper.stop"}));
}
