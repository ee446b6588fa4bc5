// Text typed key by key on a real X server (a private Xvfb with openbox), whatever state the
// keyboard is in: Caps Lock or Shift Lock on, a second layout locked (German, Russian), a Japanese
// keyboard. The field, a Qt line edit or an xterm, must receive exactly the text, and the
// keyboard must be left as the user left it. Also what stops a delivery in the middle: a
// modifier pressed or the focus moved while the text is typed, and exactly between the look at
// the keyboard and the key.
#include "managers/TextInputManager.h"
#include "platform/X11FocusedWindow.h"
#include "platform/X11KeySynthesizer.h"
#include "support/ActiveWidget.h"
#include "support/KeyPressRecorder.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace quillory;
using Method = TextInputManager::InputMethod;
using Result = KeySynthesizer::Result;

namespace {

using PressRecorder = test::KeyPressRecorder;

// Uppercase, Shift symbols, what the German layout has on AltGr, ß and accents, and characters
// no key gives (Japanese, the euro sign under US).
const QString mixedText =
    QString::fromUtf8("Hello World! (テスト) Äpfel @ 10:30? ß é ñ Ö Ü {x} [y] | ~ \\ \"q\" "
                      "'a' <b> € Жук 7#");

struct KeyboardState {
    const char* name;
    QStringList layout; // setxkbmap's arguments
    unsigned lockedMods;
    unsigned group;
};

bool setLayout(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("setxkbmap"), arguments) == 0;
}

} // namespace

// After the Qt code: Xlib's macros (KeyPress, FocusIn...) would clash with Qt's names.
#include "support/XTestKeyboard.h"

using quillory::test::XTestKeyboard;

namespace {

const std::vector<KeyboardState> keyboardStates = {
    {"Caps Lock on", {"-layout", "us"}, LockMask, 0},
    {"Shift Lock on", {"-layout", "us"}, ShiftMask, 0},
    {"Caps Lock and Shift Lock on", {"-layout", "us"}, ShiftMask | LockMask, 0},
    {"German second layout locked", {"-layout", "us,de"}, 0, 1},
    {"German second layout locked, Caps Lock on", {"-layout", "us,de"}, LockMask, 1},
    {"Russian second layout locked", {"-layout", "us,ru"}, 0, 1},
    {"German alone (AltGr levels)", {"-layout", "de"}, 0, 0},
    {"Japanese keyboard", {"-model", "jp106", "-layout", "jp"}, 0, 0},
    {"Japanese keyboard, NumLock on", {"-model", "jp106", "-layout", "jp"}, Mod2Mask, 0},
};

// A keysym of a key that another client replaced, to be put back.
struct Replaced {
    unsigned keycode;
    int index; // among the key's keysyms
    KeySym keysym;
};

// Gives every key that has `from` the keysym `to` instead, through XKB as a remapping tool would
// (the key's type and actions stay); what was replaced.
std::vector<Replaced> replaceKeysym(Display* display, KeySym from, KeySym to) {
    std::vector<Replaced> replaced;
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb)
        return replaced;
    for (unsigned code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        KeySym* syms = XkbKeySymsPtr(xkb, code);
        for (int i = 0; i < XkbKeyNumSyms(xkb, code); ++i) {
            if (syms[i] == from) {
                replaced.push_back({code, i, from});
                syms[i] = to;
            }
        }
    }
    if (!replaced.empty()) {
        XkbMapChangesRec changes{};
        changes.changed = XkbKeySymsMask;
        changes.first_key_sym = static_cast<KeyCode>(replaced.front().keycode);
        changes.num_key_syms =
            static_cast<unsigned char>(replaced.back().keycode - replaced.front().keycode + 1);
        XkbChangeMap(display, xkb, &changes);
    }
    XkbFreeKeyboard(xkb, 0, True);
    XSync(display, False);
    return replaced;
}

void restoreKeysyms(Display* display, const std::vector<Replaced>& replaced) {
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb)
        return;
    for (const Replaced& r : replaced) {
        XkbMapChangesRec changes{};
        XkbKeySymsPtr(xkb, r.keycode)[r.index] = r.keysym;
        changes.changed = XkbKeySymsMask;
        changes.first_key_sym = static_cast<KeyCode>(r.keycode);
        changes.num_key_syms = 1;
        XkbChangeMap(display, xkb, &changes);
    }
    XkbFreeKeyboard(xkb, 0, True);
    XSync(display, False);
}

class TextInputKeyboardStatesX11 : public ::testing::Test {
protected:
    // One field for the whole suite: a window manager may refuse the focus to a new window mapped
    // right after synthesised input went to another one.
    static void SetUpTestSuite() {
        other = new QLineEdit;
        other->setWindowTitle(QStringLiteral("another window"));
        other->move(400, 300);
        test::showActive(*other);
        field = new QLineEdit;
    }
    static void TearDownTestSuite() {
        delete field;
        field = nullptr;
        delete other;
        other = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(focusField());
        field->installEventFilter(&recorder);
        input.setInputMethod(Method::KeyboardEvents);
        QObject::connect(&input, &TextInputManager::inputCompleted, [this] { ++completions; });
        QObject::connect(&input, &TextInputManager::inputFailed,
                         [this](const QuilloryError& error) { errors.push_back(error); });
    }
    void TearDown() override {
        input.waitUntilIdle();
        field->removeEventFilter(&recorder);
        apply({"US", {"-layout", "us"}, 0, 0});
    }

    // The window manager activates the field, and the server gives it the focus: a window
    // manager may leave it where a closed window left it, while Qt already counts the field
    // active.
    bool focusField() {
        if (!test::showAndActivate(*field))
            return false;
        focusFieldAgain();
        field->setFocus();
        return QTest::qWaitFor([] { return field->hasFocus(); }, 5000);
    }

    // Sets the layout and the locks as the user's keyboard (or a layout switcher) would.
    void apply(const KeyboardState& state) {
        ASSERT_TRUE(setLayout(state.layout)) << "setxkbmap " << state.name;
        Display* display = keyboard.display();
        XkbLockModifiers(display, XkbUseCoreKbd, ShiftMask | LockMask | Mod2Mask, state.lockedMods);
        XkbLockGroup(display, XkbUseCoreKbd, state.group);
        XSync(display, False);
    }
    // The keyboard state as the server has it.
    std::pair<unsigned, unsigned> locks() {
        XkbStateRec state{};
        XkbGetState(keyboard.display(), XkbUseCoreKbd, &state);
        return {state.locked_mods, state.locked_group};
    }
    // The field has handled every keyboard change made so far once a key sent after them has
    // reached it: a space, which every layout types in every state.
    void waitUntilTheFieldFollows() {
        field->clear();
        keyboard.tap(XK_space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral(" "); }, 5000));
        field->clear();
        recorder.presses.clear();
    }
    void reset() {
        input.waitUntilIdle();
        field->clear();
        recorder.presses.clear();
        completions = 0;
        errors.clear();
    }
    bool typedWhole(const QString& text) {
        if (!QTest::qWaitFor([&] { return completions == 1 || !errors.empty(); }, 60000))
            return false;
        static_cast<void>(QTest::qWaitFor([&] { return field->text() == text; }, 5000));
        return completions == 1;
    }

    // The focus moves to `other` as a click into it would, straight at the server: a window
    // manager may be slow to hand it over, or refuse a window that asks while keys are typed.
    void focusOther() { focusStraight(*other); }
    // And back; the window manager still takes the field for the active window.
    void focusFieldAgain() { focusStraight(*field); }
    void focusStraight(QWidget& widget) {
        XSetInputFocus(keyboard.display(), widget.winId(), RevertToParent, CurrentTime);
        XSync(keyboard.display(), False);
    }

    static inline QLineEdit* field = nullptr;
    static inline QLineEdit* other = nullptr;
    PressRecorder recorder;
    TextInputManager input;
    XTestKeyboard keyboard;
    int completions = 0;
    std::vector<QuilloryError> errors;
};

TEST_F(TextInputKeyboardStatesX11, AQtFieldGetsExactlyTheTextWhateverStateTheKeyboardIsIn) {
    for (const KeyboardState& state : keyboardStates) {
        SCOPED_TRACE(state.name);
        apply(state);
        const auto before = locks();
        waitUntilTheFieldFollows();
        reset();
        input.inputText(mixedText);
        EXPECT_TRUE(typedWhole(mixedText));
        EXPECT_EQ(field->text().toStdString(), mixedText.toStdString());
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(locks(), before) << "no lock or layout of the user's changed";
    }
}

// xterm reads keys through Xlib rather than xkbcommon: the same texts arrive there too.
TEST_F(TextInputKeyboardStatesX11, AnXtermGetsExactlyTheTextWhateverStateTheKeyboardIsIn) {
    // One xterm for every state, each text a line: windows coming and going would move the focus
    // under the typing (a window manager hands it back when a window closes, whenever it gets to
    // it).
    const QString output =
        test::TestEnvironment::makeFolder(QStringLiteral("xterm-states")) + "/typed.txt";
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xterm.setProcessEnvironment(env);
    const QString name = QStringLiteral("xterm-under-test");
    xterm.start(QStringLiteral("xterm"),
                {QStringLiteral("-name"), name, QStringLiteral("-u8"), QStringLiteral("-e"),
                 QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("stty -echo; cat > '%1'").arg(output)});
    ASSERT_TRUE(xterm.waitForStarted(5000));
    // Only a window the window manager has taken on can be activated, so the request is
    // repeated until xterm has the focus.
    X11FocusedWindow focused;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--classname"), name,
                               QStringLiteral("windowactivate"), QStringLiteral("%@")});
            return QTest::qWaitFor([&] { return focused.current().instanceName == name; }, 1000);
        },
        60000))
        << "xterm never got the focus";
    // The shell creates the file once stty has turned echo off, right before cat reads.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(output); }, 60000));

    const std::vector<KeyboardState> states = {keyboardStates[0], keyboardStates[1],
                                               keyboardStates[4], keyboardStates[5],
                                               keyboardStates[7]};
    QStringList expected;
    for (const KeyboardState& state : states) {
        SCOPED_TRACE(state.name);
        apply(state);
        ASSERT_EQ(focused.current().instanceName, name);
        const auto before = locks();
        reset();
        input.inputText(mixedText + QStringLiteral("\n"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 1 || !errors.empty(); }, 60000));
        for (const QuilloryError& error : errors)
            ADD_FAILURE() << error.localizedDescription().toStdString();
        expected << mixedText;
        const auto lines = [&] {
            QFile file(output);
            return file.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))
                       : QStringList();
        };
        static_cast<void>(QTest::qWaitFor([&] { return lines().size() > expected.size(); }, 10000));
        EXPECT_EQ(lines().mid(0, expected.size()).join('\n').toStdString(),
                  expected.join('\n').toStdString());
        EXPECT_EQ(locks(), before);
    }
    xterm.kill();
    xterm.waitForFinished();
    EXPECT_TRUE(focusField());
}

// A modifier the user taps in the middle of a long text is waited for. Only a key already on its
// way as the modifier goes down can meet it; that key stops the delivery, which says so and does
// not count it. Nothing is ever reported typed with a character the modifier altered.
TEST_F(TextInputKeyboardStatesX11, AModifierTappedDuringTypingIsWaitedForOrTold) {
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("the quick brown fox jumps nicely ");
    for (const KeySym modifier : {XK_Control_L, XK_Shift_L, XK_Alt_L}) {
        SCOPED_TRACE(XKeysymToString(modifier));
        reset();
        recorder.onPress = [&](int count) {
            if (count % 80 == 0) {
                keyboard.press(modifier);
                QTimer::singleShot(300, [&] { keyboard.release(modifier); });
            }
        };
        input.inputText(text);
        const bool whole = typedWhole(text);
        QTest::qWait(400);
        recorder.onPress = nullptr;
        const QString typed = field->text();
        if (whole) {
            EXPECT_EQ(typed, text);
            EXPECT_EQ(recorder.typedWith(Qt::ControlModifier), 0);
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::disturbedReason()));
            EXPECT_LE(recorder.typedWith(Qt::ControlModifier), 1) << "only the key that met it";
            EXPECT_TRUE(text.startsWith(typed.chopped(typed.isEmpty() ? 0 : 1)))
                << typed.toStdString();
        }
    }
}

// The text goes only to the window that had the focus when it was ready: another window
// activated while it is typed gets none of the rest. (Only a key already on its way as the focus
// moves can reach it, and that is told.)
TEST_F(TextInputKeyboardStatesX11, AWindowActivatedDuringTypingGetsNoneOfTheText) {
    const QString text(300, QLatin1Char('a'));
    other->clear();
    recorder.onPress = [&](int count) {
        if (count == 30)
            focusOther();
    };
    reset();
    input.inputText(text);
    EXPECT_FALSE(typedWhole(text));
    recorder.onPress = nullptr;
    QTest::qWait(300);
    EXPECT_LE(other->text().size(), 1) << other->text().toStdString();
    EXPECT_GE(field->text().size(), 30);
    EXPECT_LT(field->text().size() + other->text().size(), text.size());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::focusMovedReason()));
    focusFieldAgain();
}

// Exactly between the look at the keyboard and the key, where only luck hits otherwise: the
// server's events tell afterwards that the key met a modifier, a layout switch, a change of the
// map or another window (which it may then have reached: the focus is the server's alone), for
// each kind of key.
TEST_F(TextInputKeyboardStatesX11, AChangeBetweenTheLookAndTheKeyIsTold) {
    ASSERT_TRUE(setLayout({"-layout", "us,de"}));
    X11KeySynthesizer keys;
    ASSERT_TRUE(keys.isTrusted());
    std::vector<Replaced> remapped;
    struct Change {
        const char* name;
        std::function<void()> make;
        std::function<void()> undo;
        Result result;
        // An operation whose keys the change leaves as they were: its key went out as meant.
        const char* spares = "";
    };
    Display* display = keyboard.display();
    const std::vector<Change> changes = {
        {"nothing", [] {}, [] {}, Result::Posted},
        // Alt, which none of the keys sent holds itself.
        {"Alt pressed", [&] { keyboard.press(XK_Alt_L); }, [&] { keyboard.release(XK_Alt_L); },
         Result::Disturbed},
        {"the second layout locked",
         [&] {
             XkbLockGroup(display, XkbUseCoreKbd, 1);
             XSync(display, False);
         },
         [&] {
             XkbLockGroup(display, XkbUseCoreKbd, 0);
             XSync(display, False);
         },
         Result::Disturbed},
        {"Caps Lock locked",
         [&] {
             XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
             XSync(display, False);
         },
         [&] {
             XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
             XSync(display, False);
         },
         Result::Disturbed},
        {"another window activated", [&] { focusOther(); }, [&] { focusFieldAgain(); },
         Result::FocusMoved},
        // The map itself: another layout loaded (which leaves Backspace where it was), or the
        // keys given other keysyms by another client (the key lent to a character no key gives
        // among them).
        {"another layout loaded",
         [] {
             setLayout({"-layout", "ru"});
         },
         [] {
             setLayout({"-layout", "us,de"});
         },
         Result::Disturbed, "Backspace"},
        {"the keys remapped by another client",
         [&] {
             for (const auto& [from, to] :
                  std::vector<std::pair<KeySym, KeySym>>{{XK_a, XK_b},
                                                         {0x1003042, 0x1003044},
                                                         {XK_BackSpace, XK_Delete},
                                                         {XK_v, XK_w}}) {
                 const auto replaced = replaceKeysym(display, from, to);
                 remapped.insert(remapped.end(), replaced.begin(), replaced.end());
             }
         },
         [&] { restoreKeysyms(display, std::exchange(remapped, {})); }, Result::Disturbed},
    };
    struct Operation {
        const char* name;
        std::function<Result(KeySynthesizer::Target)> send;
        std::function<void()> after;
    };
    const std::vector<Operation> operations = {
        {"a character",
         [&](auto target) { return keys.typeCharacter(QStringLiteral("a"), target); }, [] {}},
        {"a character no key gives",
         [&](auto target) { return keys.typeCharacter(QString::fromUtf8("あ"), target); }, [] {}},
        {"Backspace", [&](auto target) { return keys.pressBackspace(target); }, [] {}},
        {"the paste chord",
         [&](auto target) { return keys.pressChord(KeySynthesizer::Chord::Paste, target); },
         [&] { keys.releaseChord(KeySynthesizer::Chord::Paste); }},
    };
    ASSERT_TRUE(focusField());
    const KeySynthesizer::Target fieldWindow = keys.focusTarget();
    for (const Operation& operation : operations) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(operation.name) + ", " + change.name);
            ASSERT_TRUE(focusField());
            ASSERT_TRUE(QTest::qWaitFor([&] { return keys.focusTarget() == fieldWindow; }, 5000));
            const KeySynthesizer::Target target = fieldWindow;
            bool armed = true;
            keys.setBeforeKeysForTesting([&] {
                if (std::exchange(armed, false))
                    change.make();
            });
            EXPECT_EQ(operation.send(target), std::string(change.spares) == operation.name
                                                  ? Result::Posted
                                                  : change.result);
            keys.setBeforeKeysForTesting(nullptr);
            operation.after();
            change.undo();
        }
    }
    keys.finishTyping();
}

} // namespace
