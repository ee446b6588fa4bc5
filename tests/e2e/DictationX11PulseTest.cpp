// The finished program, dictating for real: `quillory` runs with a home of its own on the private
// display and sound server, this process shows a focused text window, presses the shortcuts
// through XTest like a keyboard, and speaks a flite sentence into the virtual microphone. The
// words must arrive in the window and in the history database.
#include "app/ProgramEnd.h"
#include "capture/SpeechFixture.h"
#include "common/UserDefaults.h"
#include "e2e/HistoryRow.h"
#include "e2e/PrivateDisplay.h"
#include "e2e/ProgramProcess.h"
#include "models/AppSettings.h"
#include "models/SettingsManager.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

#include "support/XTestKeyboard.h"

using namespace quillory;
using quillory::test::HistoryRow;
using quillory::test::readHistory;

namespace {

const QString kSentence = QStringLiteral("please open the window and turn on the light");

// Real time is the point here: the program, the window manager and the sound server all run on
// their own. Waits (QTest::qWaitFor) poll the condition while this process serves its window.
// One kind of wait is time itself: the microphone delivers sound at speaking pace and the program
// takes it in blocks, so the end of a sentence reaches the recogniser only once more sound has
// followed it through the server; nothing outside the program tells when it has.
constexpr int kSentenceTailMs = 1000;

QString run(const QString& program, const QStringList& arguments, int* status = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (status)
        *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// True while a client records from the sound server: the program opens its capture stream when
// a dictation starts and closes it when the dictation stops. The virtual microphone's own link to
// its feed is a recording stream of a module, not of a client, and does not count.
bool captureIsOpen() {
    const QString streams =
        run(QStringLiteral("pactl"),
            {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    return streams.contains(QStringLiteral("protocol-native"));
}

void speakIntoMicrophone(const QString& wav) {
    int status = -1;
    run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), wav}, &status);
    ASSERT_EQ(status, 0) << "paplay failed";
}

bool speakerIsMuted() {
    return run(QStringLiteral("pactl"),
               {QStringLiteral("get-sink-mute"), QStringLiteral("speaker")})
        .contains(QStringLiteral("yes"));
}

// One run of the program with a home, settings and history of its own; on the harness's display
// unless another one is named. Its end is judged when it goes (see ProgramProcess): status 0
// unless the test expects another.
class Program {
public:
    explicit Program(const AppSettings& settings, const QString& display = {})
        : root_(test::TestEnvironment::makeFolder(QStringLiteral("program"))) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QStringList folders = {QStringLiteral("home"),    QStringLiteral("config"),
                                     QStringLiteral("data"),    QStringLiteral("cache"),
                                     QStringLiteral("runtime"), QStringLiteral("tmp")};
        for (const QString& name : folders)
            QDir(root_).mkpath(name);
        QFile::setPermissions(root_ + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("HOME"), root_ + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root_ + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root_ + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root_ + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_ + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("TMPDIR"), root_ + QStringLiteral("/tmp"));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        // The sound server of the harness is found through PULSE_SERVER, not the runtime folder.
        UserDefaults(root_ + QStringLiteral("/config/Quillory/defaults.json"))
            .setData(QString::fromLatin1(SettingsManager::settingsKey), settings.encode());

        env_ = env;
        process_ = std::make_unique<test::ProgramProcess>(QStringLiteral(QUILLORY_PROGRAM_PATH),
                                                          QStringList(), env);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Sends SIGTERM, as the end of the session does; the exit status, -1 for a crash or a hang.
    int terminate() { return process_->terminate(); }
    bool isRunning() const { return process_->isRunning(); }
    qint64 processId() const { return process_->processId(); }
    // The status it is expected to end with from now on (0 until then).
    void expectStatus(int status) { process_->expectStatus(status); }
    // Waits for the program to end by itself: its exit status, -1 for a crash or a hang.
    int waitForEnd() { return process_->waitForEnd(std::chrono::seconds(60)); }
    // Until it has told how each of its three global shortcuts went.
    bool waitForShortcuts() {
        return QTest::qWaitFor(
            [this] {
                const QString log = output();
                return log.count(QStringLiteral("ホットキーを登録しました")) +
                               log.count(QStringLiteral("使用中のため登録できません")) >=
                           3 ||
                       !isRunning();
            },
            60000);
    }
    // Starts the program once more as the same user; the exit status of that second process,
    // -1 when it does not end. It must end with 0 and no sanitizer report.
    int startAgain() {
        test::ProgramProcess second(QStringLiteral(QUILLORY_PROGRAM_PATH), {}, env_);
        return second.waitForEnd(std::chrono::seconds(30));
    }
    QString output() { return process_->output(); }
    QString historyPath() const { return root_ + QStringLiteral("/data/Quillory/history.db"); }
    // How many of the program's log lines so far hold `text`.
    qsizetype logLines(const QString& text) { return output().count(text); }

    // The pill is the first window it shows.
    bool waitUntilShown() {
        const bool shown = QTest::qWaitFor(
            [this] {
                int status = -1;
                run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--class"), QStringLiteral("quillory")},
                    &status);
                return status == 0 || !isRunning();
            },
            60000);
        return shown && isRunning();
    }

private:
    QString root_;
    QProcessEnvironment env_;
    std::unique_ptr<test::ProgramProcess> process_;
};

// A plain text window of this process, in front and focused, as the user's editor would be.
class TextWindow {
public:
    TextWindow() {
        editor_.setWindowTitle(QStringLiteral("Dictation target"));
        editor_.resize(600, 300);
        editor_.show();
        editor_.activateWindow();
        editor_.raise();
    }
    bool waitUntilFocused() {
        return QTest::qWaitForWindowActive(&editor_, 10000) &&
               QTest::qWaitFor([this] { return editor_.hasFocus(); }, 5000);
    }
    QString text() const { return editor_.toPlainText(); }

private:
    QPlainTextEdit editor_;
};

void tapHandsFree(test::XTestKeyboard& keyboard) {
    keyboard.press(XK_Control_L);
    keyboard.press(XK_Super_L);
    keyboard.tap(XK_space);
    keyboard.release(XK_Super_L);
    keyboard.release(XK_Control_L);
}

// The program on an X server of its own, which the test ends under it; push-to-talk is pressed
// there through xdotool.
class ProgramOnItsOwnDisplay {
public:
    // Until its shortcuts are in and a first, silent dictation has made the system recogniser
    // load its model (see DictationTest::launch()).
    void start(const AppSettings& settings) {
        ASSERT_FALSE(display_.name().isEmpty());
        program_ = std::make_unique<Program>(settings, display_.name());
        ASSERT_TRUE(program_->waitForShortcuts()) << program_->output().toStdString();
        ASSERT_TRUE(program_->isRunning()) << program_->output().toStdString();
        ASSERT_TRUE(hold()) << program_->output().toStdString();
        release();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return program_->logLines(QStringLiteral("PocketSphinxモデルを読み込みました")) > 0;
            },
            120000))
            << program_->output().toStdString();
    }
    // Holds push-to-talk until the microphone opens (after the previous dictation closed it).
    bool hold() {
        if (!QTest::qWaitFor([] { return !captureIsOpen(); }, 15000))
            return false;
        for (int attempt = 0; attempt < 20; ++attempt) {
            display_.xdotool({QStringLiteral("keydown"), chord_});
            if (QTest::qWaitFor(captureIsOpen, 3000))
                return true;
            release();
        }
        return false;
    }
    void release() { display_.xdotool({QStringLiteral("keyup"), chord_}); }
    // Ends the X server under the program, which is to end by itself with the status that says
    // so: that status, -1 for a crash or a hang.
    int loseDisplay() {
        program_->expectStatus(ProgramEnd::displayLostStatus);
        display_.end();
        return program_->waitForEnd();
    }
    Program& program() { return *program_; }

private:
    const QString chord_ = QStringLiteral("ctrl+alt+space");
    test::PrivateDisplay display_;
    std::unique_ptr<Program> program_;
};

class DictationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sentenceWav_ = new QString(test::speak(kSentence)); }
    static void TearDownTestSuite() {
        delete sentenceWav_;
        sentenceWav_ = nullptr;
    }

    static AppSettings settings(TextInputMethod method) {
        AppSettings s;
        s.languageCode = QStringLiteral("en");
        s.speechEngine = SpeechRecognitionEngine::SystemRecognizer;
        s.inputMethod = method;
        s.automaticallyCheckForUpdates = false;
        return s;
    }

    // Starts the program, then shows the target window (so the program's own windows come
    // first and the target keeps the focus).
    void launch(const AppSettings& settings) {
        ASSERT_FALSE(sentenceWav_->isEmpty()) << "flite could not speak the sentence";
        program_ = std::make_unique<Program>(settings);
        ASSERT_TRUE(program_->waitUntilShown()) << program_->output().toStdString();
        window_ = std::make_unique<TextWindow>();
        ASSERT_TRUE(window_->waitUntilFocused());
        // The pill shows before the shortcuts are grabbed, and nothing outside the program tells
        // when they are: one silent push-to-talk dictation proves it (and delivers nothing).
        ASSERT_NO_FATAL_FAILURE(startPushToTalk());
        releasePushToTalk();
        ASSERT_TRUE(QTest::qWaitFor([] { return !captureIsOpen(); }, 15000));
        // The recogniser loads its model in the background from the start; a dictation begun
        // before it is in waits for it, which on a loaded machine takes seconds: the cases below
        // start once it is in, so that their waits are for the dictation alone.
        if (settings.speechEngine == SpeechRecognitionEngine::SystemRecognizer) {
            ASSERT_TRUE(QTest::qWaitFor(
                [this] {
                    return program_->output().contains(
                        QStringLiteral("PocketSphinxモデルを読み込みました"));
                },
                120000))
                << program_->output().toStdString();
        }
    }

    // The push-to-talk keys of the settings launched with, modifiers first.
    void holdPushToTalk() {
        for (const KeySym key : pushToTalkKeys_)
            keyboard_.press(key);
    }
    void releasePushToTalk() {
        for (auto it = pushToTalkKeys_.rbegin(); it != pushToTalkKeys_.rend(); ++it)
            keyboard_.release(*it);
    }

    // Presses a start shortcut until a recording starts with the microphone open. A press can
    // come too early (before the grab, or while the previous dictation still finishes); the
    // program then ignores it, although the microphone opens at every press for a moment.
    void startDictation(const std::function<void()>& press, const std::function<void()>& undo) {
        const QString started = QStringLiteral("状態遷移: idle → recording");
        for (int attempt = 0; attempt < 20; ++attempt) {
            const qsizetype before = program_->logLines(started);
            press();
            if (QTest::qWaitFor([&] { return program_->logLines(started) > before; }, 3000) &&
                QTest::qWaitFor(captureIsOpen, 3000))
                return;
            undo();
        }
        FAIL() << "the dictation did not start\n" << program_->output().toStdString();
    }
    void startPushToTalk() {
        startDictation([this] { holdPushToTalk(); }, [this] { releasePushToTalk(); });
    }
    void startHandsFree() {
        startDictation([this] { tapHandsFree(keyboard_); }, [] {});
    }

    // Waits for the sentence in the window and the same text in the history.
    void expectDictated() {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return test::wordRecall(kSentence, window_->text()) >= 0.7; }, 90000))
            << "window holds: \"" << window_->text().toStdString() << "\"\n"
            << program_->output().toStdString();
        std::vector<HistoryRow> rows;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                rows = readHistory(program_->historyPath());
                return !rows.empty();
            },
            10000));
        ASSERT_EQ(rows.size(), 1u);
        // Typed text may still be arriving when enough words are there.
        const QString saved = rows[0].text.trimmed();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window_->text().trimmed() == saved; }, 10000))
            << "window: " << window_->text().toStdString() << "\nhistory: " << saved.toStdString();
        EXPECT_GT(rows[0].duration, 1.0);
        EXPECT_FALSE(rows[0].appContext.isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([] { return !captureIsOpen(); }, 5000));
    }

    test::XTestKeyboard keyboard_;
    // The default push-to-talk shortcut, Ctrl + Alt + Space, pressed under openbox as shipped
    // (which keeps Alt + Space for itself).
    std::vector<KeySym> pushToTalkKeys_{XK_Control_L, XK_Alt_L, XK_space};
    std::unique_ptr<Program> program_;
    std::unique_ptr<TextWindow> window_;
    static inline QString* sentenceWav_ = nullptr;
};

} // namespace

TEST_F(DictationTest, PushToTalkDeliversTheSentenceByEitherMethod) {
    for (const TextInputMethod method : {TextInputMethod::Clipboard, TextInputMethod::Direct}) {
        SCOPED_TRACE(rawValue(method).toStdString());
        ASSERT_NO_FATAL_FAILURE(launch(settings(method)));
        ASSERT_NO_FATAL_FAILURE(startPushToTalk());
        speakIntoMicrophone(*sentenceWav_);
        QTest::qWait(kSentenceTailMs);
        releasePushToTalk();
        expectDictated();
        window_.reset();
        program_.reset();
    }
}

TEST_F(DictationTest, HandsFreeToggleStartsAndStops) {
    ASSERT_NO_FATAL_FAILURE(launch(settings(TextInputMethod::Clipboard)));
    ASSERT_NO_FATAL_FAILURE(startHandsFree());
    speakIntoMicrophone(*sentenceWav_);
    QTest::qWait(kSentenceTailMs);
    tapHandsFree(keyboard_);
    expectDictated();
}

TEST_F(DictationTest, EscapeCancelsAndDeliversNothing) {
    ASSERT_NO_FATAL_FAILURE(launch(settings(TextInputMethod::Clipboard)));
    ASSERT_NO_FATAL_FAILURE(startHandsFree());
    speakIntoMicrophone(*sentenceWav_);
    keyboard_.tap(XK_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return !captureIsOpen(); }, 10000));
    // Whatever the recogniser still had must not surface later: its result for the cancelled
    // recording arrives, and is dropped.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            return program_->logLines(QStringLiteral("終了した録音の認識結果を破棄しました")) == 1;
        },
        30000))
        << program_->output().toStdString();
    EXPECT_EQ(program_->logLines(QStringLiteral("テキストを入力")), 0);
    EXPECT_EQ(window_->text(), QString());
    EXPECT_TRUE(readHistory(program_->historyPath()).empty());
    EXPECT_TRUE(program_->isRunning());
}

TEST_F(DictationTest, SecondStartOpensTheSettingsWindowOfTheRunningOne) {
    AppSettings s = settings(TextInputMethod::Clipboard);
    s.showInTaskbar = false; // no taskbar entry for the settings window
    ASSERT_NO_FATAL_FAILURE(launch(s));
    EXPECT_EQ(program_->startAgain(), 0);
    QString window;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window = run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QStringLiteral("Quillory 設定")})
                         .trimmed();
            return !window.isEmpty();
        },
        30000))
        << program_->output().toStdString();
    const QString state = run(QStringLiteral("xprop"),
                              {QStringLiteral("-id"), window.section(QLatin1Char('\n'), 0, 0),
                               QStringLiteral("_NET_WM_STATE")});
    EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")))
        << state.toStdString();
    EXPECT_TRUE(program_->isRunning());
}

TEST_F(DictationTest, QuitWhileRecordingGivesTheSoundBack) {
    ASSERT_NO_FATAL_FAILURE(launch(settings(TextInputMethod::Clipboard))); // mutes while recording
    ASSERT_FALSE(speakerIsMuted());
    ASSERT_NO_FATAL_FAILURE(startHandsFree());
    EXPECT_TRUE(QTest::qWaitFor(speakerIsMuted, 5000));
    EXPECT_EQ(program_->terminate(), 0) << program_->output().toStdString();
    EXPECT_FALSE(speakerIsMuted());
}

// The end of the session right at the release, while the sentence is still being recognised:
// the program ends in order with the sentence in its history, and types nothing on its way out.
// The signal goes with the release: the recogniser follows the speech as it comes, so its last
// words can be ready within a few tenths of a second of the release, and a later quit could find
// the text already delivered, as it should be.
TEST_F(DictationTest, QuitJustAfterTheReleaseKeepsTheDictationInTheHistory) {
    ASSERT_NO_FATAL_FAILURE(launch(settings(TextInputMethod::Clipboard)));
    ASSERT_NO_FATAL_FAILURE(startPushToTalk());
    speakIntoMicrophone(*sentenceWav_);
    QTest::qWait(kSentenceTailMs);
    releasePushToTalk();
    EXPECT_EQ(program_->terminate(), 0) << program_->output().toStdString();
    const auto rows = readHistory(program_->historyPath());
    ASSERT_EQ(rows.size(), 1u) << program_->output().toStdString();
    EXPECT_GE(test::wordRecall(kSentence, rows[0].text), 0.7) << rows[0].text.toStdString();
    EXPECT_EQ(window_->text(), QString());
}

// The program's own paste chord is Control+V. A paste-last stored on that very combination (from
// before capture refused it) is not grabbed: the dictation reaches the window once, and the
// user's Control+V stays every application's own paste.
TEST_F(DictationTest, PasteLastStoredOnControlVLeavesPasteToTheApplications) {
    AppSettings s = settings(TextInputMethod::Clipboard);
    s.lastTranscriptionHotkeyKeyRaw = 9; // V
    s.lastTranscriptionHotkeyModifiersRaw = 0x40000;
    ASSERT_NO_FATAL_FAILURE(launch(s));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return program_->logLines(QStringLiteral("は貼り付けに使うため、ショートカットとして"
                                                     "登録しません")) == 1;
        },
        10000))
        << program_->output().toStdString();
    ASSERT_NO_FATAL_FAILURE(startPushToTalk());
    speakIntoMicrophone(*sentenceWav_);
    QTest::qWait(kSentenceTailMs);
    releasePushToTalk();
    expectDictated();
    EXPECT_EQ(readHistory(program_->historyPath()).size(), 1u);
    const QString saved = readHistory(program_->historyPath()).at(0).text.trimmed();

    // The dictation stays on the clipboard, so each of the user's presses pastes it once more,
    // through the window itself: the program's paste went through once, and none of the user's
    // comes back to the program as its shortcut.
    const QString inserted = QStringLiteral("テキスト入力完了");
    ASSERT_TRUE(QTest::qWaitFor([&] { return program_->logLines(inserted) == 1; }, 10000))
        << program_->output().toStdString();
    for (qsizetype paste = 1; paste <= 2; ++paste) {
        SCOPED_TRACE(paste);
        keyboard_.press(XK_Control_L);
        keyboard_.tap(XK_v);
        keyboard_.release(XK_Control_L);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return window_->text().count(saved) == paste + 1; }, 10000))
            << window_->text().toStdString();
    }
    EXPECT_EQ(program_->logLines(QStringLiteral("最後の文字起こし貼り付けショートカット押下")), 0)
        << program_->output().toStdString();
    EXPECT_EQ(program_->logLines(inserted), 1) << program_->output().toStdString();
    EXPECT_EQ(window_->text().count(saved), 3) << window_->text().toStdString();
    EXPECT_EQ(readHistory(program_->historyPath()).size(), 1u);
    EXPECT_TRUE(program_->isRunning());
}

// A function key alone is a shortcut of its own: held, it records; released, it delivers.
TEST_F(DictationTest, FunctionKeyAloneAsPushToTalkRecordsWhileHeld) {
    AppSettings s = settings(TextInputMethod::Clipboard);
    s.hotkeyKeyRaw = 101; // F9
    s.hotkeyModifiersRaw = 0;
    pushToTalkKeys_ = {XK_F9};
    ASSERT_NO_FATAL_FAILURE(launch(s));
    ASSERT_NO_FATAL_FAILURE(startPushToTalk());
    speakIntoMicrophone(*sentenceWav_);
    QTest::qWait(kSentenceTailMs);
    EXPECT_TRUE(captureIsOpen()); // still held: still recording
    releasePushToTalk();
    expectDictated();
}

// The X server goes away under the program while it records (the user logs out, the display
// server restarts): it ends by itself with the status that says so, the speakers sound again, and
// the dictation it finished before is in the history for the next start.
TEST_F(DictationTest, LosingTheDisplayWhileRecordingEndsInOrder) {
    ASSERT_FALSE(sentenceWav_->isEmpty()) << "flite could not speak the sentence";
    ProgramOnItsOwnDisplay run;
    ASSERT_NO_FATAL_FAILURE(
        run.start(settings(TextInputMethod::Clipboard))); // mutes while recording
    Program& program = run.program();

    ASSERT_TRUE(run.hold()) << program.output().toStdString();
    speakIntoMicrophone(*sentenceWav_);
    QTest::qWait(1000); // the tail of the sentence still travels through the server
    run.release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return program.output().contains(QStringLiteral("履歴を保存しました")); }, 90000))
        << program.output().toStdString();

    ASSERT_TRUE(run.hold()) << program.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(speakerIsMuted, 5000));
    EXPECT_EQ(run.loseDisplay(), ProgramEnd::displayLostStatus) << program.output().toStdString();
    EXPECT_FALSE(speakerIsMuted());
    const auto rows = readHistory(program.historyPath());
    ASSERT_EQ(rows.size(), 1u) << program.output().toStdString();
    EXPECT_GE(test::wordRecall(kSentence, rows[0].text), 0.5) << rows[0].text.toStdString();
}

// A sanitizer that stops the program ends it with a status of its own, apart from a lost display
// or a stray exit(). The stop here is the sanitizer's answer to a segmentation fault, sent from
// outside: the program has no error to make on purpose.
TEST_F(DictationTest, ASanitizerStopEndsWithItsOwnStatus) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    Program program(settings(TextInputMethod::Clipboard));
    ASSERT_TRUE(program.waitUntilShown()) << program.output().toStdString();
    program.expectStatus(ProgramEnd::sanitizerStopStatus);
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGSEGV), 0);
    EXPECT_EQ(program.waitForEnd(), ProgramEnd::sanitizerStopStatus)
        << program.output().toStdString();
    EXPECT_FALSE(test::ProgramProcess::sanitizerReport(program.output()).isEmpty());
#else
    GTEST_SKIP() << "without a sanitizer the signal itself ends the program";
#endif
}

// The X server goes away while the user still speaks, or just after the release while the words
// are still being recognised: the program ends by itself with the sentence in its history, as it
// does when the session ends with a signal.
TEST_F(DictationTest, LosingTheDisplayDuringADictationKeepsItInTheHistory) {
    ASSERT_FALSE(sentenceWav_->isEmpty()) << "flite could not speak the sentence";
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "after the release" : "while recording");
        ProgramOnItsOwnDisplay run;
        ASSERT_NO_FATAL_FAILURE(run.start(settings(TextInputMethod::Clipboard)));
        Program& program = run.program();
        ASSERT_TRUE(run.hold()) << program.output().toStdString();
        speakIntoMicrophone(*sentenceWav_);
        QTest::qWait(kSentenceTailMs);
        if (released) {
            const QString stopped = QStringLiteral("録音を停止します");
            const qsizetype before = program.logLines(stopped);
            run.release();
            ASSERT_TRUE(QTest::qWaitFor([&] { return program.logLines(stopped) > before; }, 10000))
                << program.output().toStdString();
        }
        EXPECT_EQ(run.loseDisplay(), ProgramEnd::displayLostStatus)
            << program.output().toStdString();
        // The text was still to come when the end began.
        EXPECT_EQ(program.logLines(QStringLiteral("終了前に認識中の録音のテキストを待ちます")), 1)
            << program.output().toStdString();
        const auto rows = readHistory(program.historyPath());
        ASSERT_EQ(rows.size(), 1u) << program.output().toStdString();
        EXPECT_GE(test::wordRecall(kSentence, rows[0].text), 0.7) << rows[0].text.toStdString();
    }
}
