// Text delivery on a real X server (a private Xvfb with openbox): XTest keys typed into a focused
// Qt line edit, the clipboard and its paste chord, Delete corrections, the wait for a held
// modifier, and the terminal chord into an xterm.
#include "managers/TextInputManager.h"
#include "platform/QtPasteboard.h"
#include "platform/X11FocusedWindow.h"
#include "platform/X11KeySynthesizer.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quillory;

namespace {

// Records the text of every key press that reaches the field, and when it came.
class KeyRecorder : public QObject {
public:
    struct Press {
        QString text;
        Qt::KeyboardModifiers modifiers;
        qint64 atMs;
    };
    explicit KeyRecorder(QElapsedTimer& clock)
        : clock_(clock) {}
    std::vector<Press> presses;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            presses.push_back({key->text(), key->modifiers(), clock_.elapsed()});
        }
        return false;
    }

private:
    QElapsedTimer& clock_;
};

} // namespace

// After the Qt code: Xlib's macros (KeyPress, FocusIn...) would clash with Qt's names.
#include <X11/XKBlib.h>

namespace {

// Counts the notices of keyboard-map changes to the core keyboard from its creation on (every
// client gets them; a window manager answers each by regrabbing its bindings). Xorg sends two for
// each change: one made on the core keyboard, one passed on from the device it was made on.
class MappingNotices {
public:
    MappingNotices()
        : display_(XOpenDisplay(nullptr)) {
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        XkbQueryExtension(display_, &opcode, &eventBase_, &error, &major, &minor);
        if (XkbDescPtr map = XkbGetMap(display_, XkbKeySymsMask, XkbUseCoreKbd)) {
            coreKeyboard_ = map->device_spec;
            XkbFreeKeyboard(map, 0, True);
        }
        XkbSelectEvents(display_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
        XSync(display_, False);
    }
    ~MappingNotices() { XCloseDisplay(display_); }
    MappingNotices(const MappingNotices&) = delete;
    MappingNotices& operator=(const MappingNotices&) = delete;

    int count() {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            const auto* xkb = reinterpret_cast<const XkbAnyEvent*>(&event);
            if (event.type == eventBase_ && xkb->xkb_type == XkbMapNotify &&
                static_cast<unsigned>(xkb->device) == coreKeyboard_)
                ++count_;
        }
        return count_;
    }

private:
    Display* display_;
    int eventBase_ = 0;
    unsigned coreKeyboard_ = 0;
    int count_ = 0;
};

class TextInputX11 : public ::testing::Test {
protected:
    // One window for the whole suite: a window manager may refuse the focus to a new window
    // mapped right after synthesised input went to another one.
    static void SetUpTestSuite() {
        window = new QWidget;
        auto* layout = new QVBoxLayout(window);
        field = new QLineEdit(window);
        layout->addWidget(field);
        editor = new QPlainTextEdit(window);
        layout->addWidget(editor);
        window->resize(600, 200);
        window->show();
    }
    static void TearDownTestSuite() {
        delete window;
        window = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        ASSERT_TRUE(focusField());
        field->clear();
        manager = std::make_unique<TextInputManager>();
        QObject::connect(manager.get(), &TextInputManager::inputCompleted,
                         [this] { ++completions; });
        QObject::connect(manager.get(), &TextInputManager::inputFailed,
                         [this](const QuilloryError&) { ++errors; });
    }
    void TearDown() override {
        if (manager)
            manager->waitUntilIdle();
        manager.reset();
    }

    static bool focusField() {
        if (!QTest::qWaitForWindowExposed(window, 10000))
            return false;
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window, 2000)) {
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                               QString::number(window->winId())});
            if (!QTest::qWaitForWindowActive(window, 10000))
                return false;
        }
        field->setFocus();
        return QTest::qWaitFor([] { return field->hasFocus(); }, 5000);
    }

    bool waitForCompletions(int count, int ms = 15000) {
        return QTest::qWaitFor([&] { return completions >= count; }, ms);
    }
    // Keys sent before the completion may still be on their way through the X server to the
    // field: waits until it reads `expected` (the caller then checks, so a wrong text shows).
    template <typename Read> static void waitForText(Read read, const QString& expected) {
        static_cast<void>(QTest::qWaitFor([&] { return read() == expected; }, 15000));
    }

    static inline QWidget* window = nullptr;
    static inline QLineEdit* field = nullptr;
    static inline QPlainTextEdit* editor = nullptr;
    std::unique_ptr<TextInputManager> manager;
    int completions = 0;
    int errors = 0;
};

const QString mixedText = QString::fromUtf8(
    "Hello, World! 123 ~@#$%^&*()_+{}|:\"<>? 日本語のテキスト \U0001F44D\U0001F3FD "
    "cafe\u0301 \u00e9t\u00e9");

TEST_F(TextInputX11, LineBreaksAndTabsAreTypedAsReturnAndTab) {
    editor->clear();
    editor->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([] { return editor->hasFocus(); }, 5000));
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    manager->inputText(QStringLiteral("one\r\ntwo\tthree\nfour"));
    ASSERT_TRUE(waitForCompletions(1));
    const QString expected = QStringLiteral("one\ntwo\tthree\nfour");
    waitForText([&] { return editor->toPlainText(); }, expected);
    EXPECT_EQ(editor->toPlainText(), expected);
}

// Characters without a key go through remapped spare keycodes; a client that handles the
// keyboard-map changes late must still read every one of them right, round after round.
TEST_F(TextInputX11, TypesJapaneseExactlyRoundAfterRound) {
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    const QString text = QString::fromUtf8("日本語のテキストです。漢字かな交じり文");
    for (int round = 0; round < 3; ++round) {
        field->clear();
        completions = 0;
        manager->inputText(text);
        ASSERT_TRUE(waitForCompletions(1));
        waitForText([] { return field->text(); }, text);
        EXPECT_EQ(field->text().toStdString(), text.toStdString()) << "round " << round;
    }
}

// Every client handles each change of the keyboard map (a window manager regrabs all its
// bindings), so the keys a text needs are lent together, in one change, not one per character.
TEST_F(TextInputX11, TheKeysATextNeedsAreLentInOneChangeOfTheMap) {
    MappingNotices notices;
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    const QString text = QString::fromUtf8("猫は縁側で昼寝をする。犬も庭で遊ぶ");
    manager->inputText(text);
    ASSERT_TRUE(waitForCompletions(1));
    waitForText([] { return field->text(); }, text);
    EXPECT_EQ(field->text().toStdString(), text.toStdString());
    EXPECT_LE(notices.count(), 2) << "one change for sixteen characters without a key";
}

TEST_F(TextInputX11, SynthesisIsAvailableAndSeesHeldModifiers) {
    X11KeySynthesizer keys;
    EXPECT_TRUE(keys.isTrusted());
    EXPECT_FALSE(keys.isModifierDown());
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("keydown"), QStringLiteral("Control_R")});
    EXPECT_TRUE(keys.isModifierDown());
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("keyup"), QStringLiteral("Control_R")});
    EXPECT_FALSE(keys.isModifierDown());
}

TEST_F(TextInputX11, TypesAsciiJapaneseEmojiAndCombiningMarksExactly) {
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    manager->inputText(mixedText);
    ASSERT_TRUE(waitForCompletions(1));
    waitForText([] { return field->text(); }, mixedText);
    EXPECT_EQ(field->text().toStdString(), mixedText.toStdString());
    EXPECT_EQ(errors, 0);
}

TEST_F(TextInputX11, PastesThroughTheClipboard) {
    QGuiApplication::clipboard()->setText(QStringLiteral("old contents"));
    manager->inputText(mixedText);
    ASSERT_TRUE(waitForCompletions(1));
    waitForText([] { return field->text(); }, mixedText);
    EXPECT_EQ(field->text().toStdString(), mixedText.toStdString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), mixedText) << "the clipboard keeps the text";

    // Another client reads it from us while our event loop runs.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000));
    EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), mixedText);
}

TEST_F(TextInputX11, StreamingCorrectsWithBackSpace) {
    manager->startInlineStreaming();
    manager->updateStreamingText(QStringLiteral("I scream"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("I scream"); }, 5000));
    manager->updateStreamingText(QString::fromUtf8("Ice cream は"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return field->text() == QString::fromUtf8("Ice cream は"); }, 5000));
    manager->finishInlineStreaming(QString::fromUtf8("Ice cream は美味しい。"));
    ASSERT_TRUE(waitForCompletions(1));
    waitForText([] { return field->text(); }, QString::fromUtf8("Ice cream は美味しい。"));
    EXPECT_EQ(field->text(), QString::fromUtf8("Ice cream は美味しい。"));

    manager->startInlineStreaming();
    manager->updateStreamingText(QStringLiteral(" more"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return field->text().endsWith(QStringLiteral(" more")); }, 5000));
    manager->cancelInlineStreaming();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return field->text() == QString::fromUtf8("Ice cream は美味しい。"); }, 5000));
}

TEST_F(TextInputX11, KeysWaitForAHeldModifierToBeReleased) {
    QElapsedTimer clock;
    KeyRecorder recorder(clock);
    field->installEventFilter(&recorder);
    // xdotool holds the key through XTest, as a user's finger would.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("keydown"), QStringLiteral("Alt_L")}),
              0);
    clock.start();

    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    manager->inputText(QStringLiteral("abc"));
    QTest::qWait(300); // the user keeps holding Alt a while: nothing may be typed meanwhile
    const qint64 releasedAt = clock.elapsed();
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("keyup"), QStringLiteral("Alt_L")}),
              0);
    ASSERT_TRUE(waitForCompletions(1));
    waitForText([] { return field->text(); }, QStringLiteral("abc"));
    field->removeEventFilter(&recorder);

    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    QString typed;
    for (const auto& press : recorder.presses) {
        if (press.text.isEmpty())
            continue; // the Alt key itself
        typed += press.text;
        EXPECT_GE(press.atMs, releasedAt - 5) << "a key arrived before the release";
        EXPECT_FALSE(press.modifiers & Qt::AltModifier);
    }
    EXPECT_EQ(typed, QStringLiteral("abc"));
}

TEST_F(TextInputX11, TerminalsAreRecognisedAndPastedIntoWithTheirChord) {
    X11FocusedWindow focused;
    const FocusedWindow::Info ours = focused.current();
    EXPECT_FALSE(ours.isTerminal()) << ours.instanceName.toStdString();

    const QString folder = test::TestEnvironment::makeFolder(QStringLiteral("xterm"));
    const QString output = folder + QStringLiteral("/pasted.txt");
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xterm.setProcessEnvironment(env);
    // xterm pastes PRIMARY by default; this makes Control+Shift+V paste CLIPBOARD as in the
    // common terminals.
    // The instance name finds the window; it still reads as xterm's ("xterm-...").
    xterm.start(QStringLiteral("xterm"),
                {QStringLiteral("-name"), QStringLiteral("xterm-under-test"), QStringLiteral("-u8"),
                 QStringLiteral("-xrm"),
                 QStringLiteral("XTerm*VT100.translations: #override Ctrl Shift <Key>V: "
                                "insert-selection(CLIPBOARD)"),
                 QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("stty -echo; head -n 1 > '%1'").arg(output)});
    ASSERT_TRUE(xterm.waitForStarted(5000));
    // A window manager may keep the focus from a new window while input goes elsewhere; hand it
    // over as a user's click would. Only a window the window manager has taken on (mapped, so
    // viewable) can be activated: a request for a window it has not managed yet is dropped, and
    // on a busy machine xterm's window exists well before that. So the request is repeated
    // until the focus is there.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--classname"), QStringLiteral("xterm-under-test"),
                               QStringLiteral("windowactivate"), QStringLiteral("%@")});
            return QTest::qWaitFor([&] { return focused.current().isTerminal(); }, 1000);
        },
        60000))
        << "xterm never got the focus";
    // The shell creates the output file once stty has turned echo off, right before head reads.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(output); }, 60000));

    manager->inputText(QString::fromUtf8("pasted into a terminal: 端末 ok\n"));
    ASSERT_TRUE(waitForCompletions(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return xterm.state() == QProcess::NotRunning; }, 10000));
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QString::fromUtf8("pasted into a terminal: 端末 ok\n"));
}

} // namespace
