// Text delivery against held keys on a real X server (a private Xvfb with openbox), with the
// program's own shortcuts grabbed: a stop chord held after its text is ready, a modifier kept
// after the release, a grab taken by another client in the middle of typing, and the focused
// window left alone by every check.
#include "managers/HotkeyManager.h"
#include "managers/TextInputManager.h"
#include "models/ModifierFlags.h"
#include "platform/X11HotkeyProvider.h"
#include "support/ActiveWidget.h"
#include "support/KeyPressRecorder.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace quillory;
using Method = TextInputManager::InputMethod;

namespace {

using PressRecorder = test::KeyPressRecorder;

// Presses that typed or pasted something while Ctrl (other than our paste chord's), Alt or Super
// was down: what a held modifier turns into a shortcut.
int pressesWithAModifier(const PressRecorder& recorder, Method method) {
    int count = 0;
    for (const PressRecorder::Press& press : recorder.presses) {
        const bool ownChord = method == Method::Clipboard &&
                              press.modifiers == Qt::ControlModifier &&
                              press.text == QStringLiteral("\x16");
        const bool modifierKey = press.text.isEmpty();
        if (!ownChord && !modifierKey &&
            (press.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            ++count;
    }
    return count;
}

} // namespace

// After the Qt code: Xlib's macros (KeyPress, FocusIn...) would clash with Qt's names.
#include "support/XTestKeyboard.h"

using quillory::test::XTestKeyboard;

namespace {

// Another client that watches a window's focus events, as any X client may.
class FocusWatch {
public:
    FocusWatch()
        : keyboard_() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(keyboard_.display(), &focus, &revert);
        window_ = focus;
        XSelectInput(keyboard_.display(), window_, FocusChangeMask);
        XSync(keyboard_.display(), False);
    }
    unsigned long window() const { return window_; }
    // Focus events the window was sent since the last call.
    int takeFocusEvents() {
        XSync(keyboard_.display(), False);
        int count = 0;
        while (XPending(keyboard_.display()) > 0) {
            XEvent event;
            XNextEvent(keyboard_.display(), &event);
            if (event.type == FocusIn || event.type == FocusOut)
                ++count;
        }
        return count;
    }

private:
    XTestKeyboard keyboard_;
    unsigned long window_ = 0;
};

class TextInputHeldKeysX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(provider.isAvailable());
        ASSERT_TRUE(test::showActive(field));
        field.installEventFilter(&recorder);
        QObject::connect(&input, &TextInputManager::inputCompleted, [this] { ++completions; });
        QObject::connect(&input, &TextInputManager::inputFailed,
                         [this](const QuilloryError& error) { errors.push_back(error); });
    }
    void TearDown() override { input.waitUntilIdle(); }

    void reset(Method method) {
        input.waitUntilIdle();
        field.clear();
        recorder.presses.clear();
        completions = 0;
        errors.clear();
        input.setInputMethod(method);
    }
    void press(std::initializer_list<KeySym> keys) {
        for (const KeySym key : keys)
            keyboard.press(key);
    }
    // Lets late keys arrive before checking that none did.
    static void settle() { QTest::qWait(300); }

    QLineEdit field;
    PressRecorder recorder;
    X11HotkeyProvider provider;
    TextInputManager input;
    XTestKeyboard keyboard;
    int completions = 0;
    std::vector<QuilloryError> errors;
};

// The hands-free chord stops a dictation at its press, and paste-last pastes at its press: the
// text is ready while the user still holds the chord, here for 2.5 s, longer than any wait for
// modifiers. Its key released first, the modifiers a moment later: the text arrives whole, with
// no key carrying a modifier, by either method.
TEST_F(TextInputHeldKeysX11, AStopChordHeldLongWithItsKeyReleasedFirstDeliversPlainKeys) {
    const QString text = QStringLiteral("hands free text");
    HotkeyManager handsFree(provider);
    handsFree.onKeyDown = [&] { input.inputText(text); };
    handsFree.registerHotkey(HotkeyKey::Space, ModifierFlags::control | ModifierFlags::command);
    ASSERT_TRUE(handsFree.registration()->isActive());
    keyboard.setAutoRepeat(660, 25);

    for (const Method method : {Method::KeyboardEvents, Method::Clipboard}) {
        SCOPED_TRACE(method == Method::Clipboard ? "clipboard" : "keys");
        reset(method);
        press({XK_Control_L, XK_Super_L, XK_space});
        QTest::qWait(2500);
        EXPECT_TRUE(field.text().isEmpty()) << "nothing while the chord is held";
        keyboard.release(XK_space);
        QTest::qWait(400);
        EXPECT_TRUE(field.text().isEmpty()) << "nothing while Ctrl and Super are held";
        keyboard.release(XK_Super_L);
        keyboard.release(XK_Control_L);
        EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == text; }, 5000))
            << field.text().toStdString();
        settle();
        EXPECT_EQ(field.text(), text);
        EXPECT_EQ(pressesWithAModifier(recorder, method), 0);
        EXPECT_TRUE(errors.empty());
    }
    keyboard.setAutoRepeat(660, 40);
}

// Push-to-talk delivers at its release. A modifier the user keeps down a while after it is
// waited for; one kept past the wait keeps the whole text back: nothing reaches the field (where
// Alt+letters would open menus), the failure names the modifier, and the clipboard method leaves
// the text on the clipboard.
TEST_F(TextInputHeldKeysX11, AModifierKeptAfterTheReleaseIsWaitedForOrKeepsTheTextBack) {
    const QString text = QStringLiteral("push to talk");
    HotkeyManager pushToTalk(provider);
    pushToTalk.onKeyUp = [&] { input.inputText(text); };
    pushToTalk.registerHotkey(HotkeyKey::Space, ModifierFlags::control | ModifierFlags::option);
    ASSERT_TRUE(pushToTalk.registration()->isActive());

    struct Case {
        Method method;
        int keptMs;
        bool delivered;
    };
    const Case cases[] = {
        {Method::KeyboardEvents, 1000, true},
        {Method::Clipboard, 1000, true},
        {Method::KeyboardEvents, 3000, false},
        {Method::Clipboard, 3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keptMs);
        SCOPED_TRACE(c.method == Method::Clipboard ? "clipboard" : "keys");
        reset(c.method);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        press({XK_Control_L, XK_Alt_L, XK_space});
        QTest::qWait(500);
        keyboard.release(XK_space);
        keyboard.release(XK_Control_L);
        QTest::qWait(c.keptMs);
        EXPECT_TRUE(field.text().isEmpty()) << "nothing while Alt is held";
        keyboard.release(XK_Alt_L);
        if (c.delivered) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == text; }, 5000))
                << field.text().toStdString();
            EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, 5000));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, 5000));
            settle();
            EXPECT_TRUE(field.text().isEmpty()) << field.text().toStdString();
            EXPECT_EQ(completions, 0);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::modifierHeldReason()));
            if (c.method == Method::Clipboard) {
                EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
            }
        }
        EXPECT_EQ(pressesWithAModifier(recorder, c.method), 0);
    }
}

// Another client takes the keyboard the moment the first typed character arrives (a menu, a
// window switcher, a screen locker do): the rest waits for it and follows when it lets go within
// the wait; held longer, the rest stays back and the failure says why. A key on its way when the
// grab came is the most that client gets.
TEST_F(TextInputHeldKeysX11, AGrabInTheMiddleOfTypingIsWaitedOutOrTold) {
    const QString text = QStringLiteral("the quick brown fox jumps over the lazy dog 0123456789");
    XTestKeyboard menu;
    for (const int heldMs : {1000, 3000}) {
        SCOPED_TRACE(heldMs);
        reset(Method::KeyboardEvents);
        recorder.onPress = [&](int count) {
            if (count != 1)
                return;
            ASSERT_TRUE(menu.grabKeyboard());
            QTimer::singleShot(heldMs, [&] { menu.ungrabKeyboard(); });
        };
        input.inputText(text);
        if (heldMs < 2000) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, 15000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == text; }, 5000));
            settle();
            EXPECT_EQ(field.text().toStdString(), text.toStdString());
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, 15000));
            QTest::qWait(heldMs); // past the grab's end: nothing more may come
            EXPECT_EQ(completions, 0);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::keyboardHeldReason()));
            EXPECT_TRUE(text.startsWith(field.text())) << field.text().toStdString();
            EXPECT_LT(field.text().size(), text.size());
        }
        EXPECT_LE(menu.takeKeyEvents(), 2);
    }
}

// Asking whether another client holds the keyboard takes nothing from anybody: the focused
// window sees no focus change while text is streamed, typed or pasted into it.
TEST_F(TextInputHeldKeysX11, TheFocusedWindowSeesNoFocusChange) {
    FocusWatch focus;
    ASSERT_EQ(focus.window(), field.winId());
    ASSERT_EQ(focus.takeFocusEvents(), 0);

    reset(Method::KeyboardEvents);
    input.startInlineStreaming();
    for (const char* partial : {"stream", "streaming in", "streaming into the field"}) {
        input.updateStreamingText(QString::fromUtf8(partial));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return field.text() == QString::fromUtf8(partial); }, 5000));
    }
    input.finishInlineStreaming(QStringLiteral("streaming into the field."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, 5000));
    EXPECT_EQ(focus.takeFocusEvents(), 0) << "during a streaming dictation";

    input.inputText(QStringLiteral(" typed"));
    input.setInputMethod(Method::Clipboard);
    input.inputText(QStringLiteral(" pasted"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 3; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return field.text() == QStringLiteral("streaming into the field. typed pasted"); },
        5000));
    EXPECT_EQ(focus.takeFocusEvents(), 0) << "during deliveries";
}

} // namespace
