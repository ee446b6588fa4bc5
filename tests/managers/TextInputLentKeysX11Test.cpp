// Keycodes lent to characters that no key of the layout gives, on a real X server (a private Xvfb
// with openbox): only keys with nothing on them are lent, whatever the layout; they come back
// exactly as they were, also after the process that lent them was killed or ended by an exit()
// on another thread; a field that is slow to read its keys gets exactly the text while keycodes
// are lent again and again; and the user's own typing stops a delivery.
#include "app/ProgramEnd.h"
#include "managers/TextInputManager.h"
#include "platform/QtPasteboard.h"
#include "platform/X11FocusedWindow.h"
#include "platform/X11KeySynthesizer.h"
#include "platform/XkbKeymap.h"
#include "support/ActiveWidget.h"
#include "support/KeyPressRecorder.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace quillory;
using Method = TextInputManager::InputMethod;

namespace {

constexpr const char* childVariable = "QUILLORY_LENDING_CHILD";

// The keyboard map as xkbcomp writes it out: what "exactly as before" is compared by.
QString keymapDump() {
    QProcess xkbcomp;
    xkbcomp.start(QStringLiteral("xkbcomp"),
                  {QStringLiteral("-xkb"), qEnvironmentVariable("DISPLAY"), QStringLiteral("-")});
    xkbcomp.waitForFinished(30000);
    return QString::fromUtf8(xkbcomp.readAllStandardOutput());
}

bool setLayout(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("setxkbmap"), arguments) == 0;
}

// What a delivery reported, for a failure's message.
std::string told(const std::vector<QuilloryError>& errors) {
    std::string text;
    for (const QuilloryError& error : errors)
        text += error.localizedDescription().toStdString() + "\n";
    return text;
}

// `count` distinct characters that no layout gives: CJK ideographs.
QString keylessCharacters(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(0x4e00 + i * 3);
    return text;
}

} // namespace

// After the Qt code: Xlib's macros (KeyPress, FocusIn...) would clash with Qt's names.
#include "support/XTestKeyboard.h"

#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

using quillory::test::XTestKeyboard;

namespace {

// The name xkbcomp knows a keycode by (<I253>), empty when it has none.
QString keyName(Display* display, unsigned keycode) {
    XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
    QString name;
    if (xkb && XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names &&
        xkb->names->keys)
        name = QString::fromLatin1(xkb->names->keys[keycode].name, XkbKeyNameLength).trimmed();
    if (xkb)
        XkbFreeKeyboard(xkb, 0, True);
    return name.remove(QChar(0));
}

// A US keymap in which a spare keycode that has a name gets an action and no keysym, as Neo's
// modifier keys have; its keycode, 0 when none could be loaded.
unsigned loadKeymapWithAnActionKey(Display* display) {
    if (!setLayout({QStringLiteral("-layout"), QStringLiteral("us")}))
        return 0;
    const auto keymap = XkbKeymap::read(display);
    if (!keymap)
        return 0;
    // The highest that the server takes: Xvfb refuses actions on some (keycode 248).
    for (const unsigned code : keymap->spareKeycodes()) {
        const QString name = keyName(display, code);
        if (name.isEmpty())
            continue;
        const QString source =
            QStringLiteral("xkb_keymap {\n"
                           "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
                           "  xkb_types { include \"complete\" };\n"
                           "  xkb_compat { include \"complete\" };\n"
                           "  xkb_symbols { include \"pc+us+inet(evdev)\"\n"
                           "    key <%1> { [ NoSymbol ], actions[Group1] = "
                           "[ SetMods(modifiers=Mod3) ] };\n"
                           "  };\n"
                           "  xkb_geometry { include \"pc(pc105)\" };\n"
                           "};\n")
                .arg(name);
        const QString path =
            test::TestEnvironment::makeFolder(QStringLiteral("keymaps")) + "/action-key.xkb";
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(source.toUtf8()) < 0)
            return 0;
        file.close();
        QProcess xkbcomp;
        xkbcomp.start(QStringLiteral("xkbcomp"), {QStringLiteral("-w"), QStringLiteral("0"), path,
                                                  qEnvironmentVariable("DISPLAY")});
        if (xkbcomp.waitForFinished(30000) && xkbcomp.exitStatus() == QProcess::NormalExit &&
            xkbcomp.exitCode() == 0)
            return code;
    }
    return 0;
}

// A keyboard device of the server's own (Xvfb's), as a user's keyboard is: not an XTest one.
XDevice* openRealKeyboard(Display* display) {
    const Atom xtest = XInternAtom(display, "XTEST Device", True);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    int found = -1;
    for (int i = 0; i < count && found < 0; ++i) {
        if (devices[i].use != XISlaveKeyboard)
            continue;
        int properties = 0;
        Atom* list = XIListProperties(display, devices[i].deviceid, &properties);
        bool synthetic = false;
        for (int p = 0; p < properties; ++p)
            synthetic = synthetic || list[p] == xtest;
        if (list)
            XFree(list);
        if (!synthetic)
            found = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    return found < 0 ? nullptr : XOpenDevice(display, static_cast<XID>(found));
}

class LentKeysX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { field = new QLineEdit; }
    static void TearDownTestSuite() {
        delete field;
        field = nullptr;
    }

    void SetUp() override {
        if (!qEnvironmentVariableIsEmpty(childVariable))
            GTEST_SKIP() << "the child of another test";
        ASSERT_TRUE(test::showAndActivate(*field));
        field->clear();
        field->installEventFilter(&recorder);
    }
    void TearDown() override {
        if (HasFailure())
            for (const QString& line : logs.messages(QStringLiteral("Input")))
                std::printf("  %s\n", line.toUtf8().constData());
        if (!field)
            return;
        field->removeEventFilter(&recorder);
        recorder.onPress = nullptr;
        Display* display = keyboard.display();
        XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
        XkbLockGroup(display, XkbUseCoreKbd, 0);
        XSync(display, False);
        setLayout({QStringLiteral("-layout"), QStringLiteral("us")});
    }

    // Types `text` key by key into the field through `keys`; the errors it reported.
    std::vector<QuilloryError> deliver(const std::shared_ptr<X11KeySynthesizer>& keys,
                                       const QString& text) {
        TextInputManager input(TextInputPlatform{
            keys, std::make_shared<QtPasteboard>(), std::make_shared<X11FocusedWindow>(),
            [](std::chrono::microseconds d) { std::this_thread::sleep_for(d); },
            [] { return std::chrono::steady_clock::now(); }});
        input.setInputMethod(Method::KeyboardEvents);
        int completions = 0;
        std::vector<QuilloryError> errors;
        QObject::connect(&input, &TextInputManager::inputCompleted, [&] { ++completions; });
        QObject::connect(&input, &TextInputManager::inputFailed,
                         [&](const QuilloryError& error) { errors.push_back(error); });
        input.inputText(text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return completions > 0 || !errors.empty(); }, 180000));
        static_cast<void>(QTest::qWaitFor([&] { return field->text() == text; }, 5000));
        input.waitUntilIdle();
        return errors;
    }

    static inline QLineEdit* field = nullptr;
    test::LogCapture logs;
    test::KeyPressRecorder recorder;
    XTestKeyboard keyboard;
};

// Neo has keys of no keysym with an action (they set a modifier), and so does a keymap made
// so with xkbcomp: such a key is never lent, a text needing every spare keycode and more is typed
// exactly, and the map is exactly as before once the keys are given back.
TEST_F(LentKeysX11, OnlyKeysWithNothingOnThemAreLentAndComeBackAsTheyWere) {
    Display* display = keyboard.display();
    struct Keymap {
        const char* name;
        std::function<bool()> load;
    };
    const std::vector<Keymap> keymaps = {
        {"a key with an action and no keysym",
         [&] {
             const unsigned code = loadKeymapWithAnActionKey(display);
             const auto keymap = XkbKeymap::read(display);
             return code != 0 && keymap && keymap->keys[code - keymap->minKeycode].bound;
         }},
        {"de(neo)",
         [] {
             return setLayout({"-layout", "de", "-variant", "neo"});
         }},
    };
    for (const Keymap& keymap : keymaps) {
        SCOPED_TRACE(keymap.name);
        ASSERT_TRUE(keymap.load());
        const QString before = keymapDump();
        const auto spare = XkbKeymap::read(display)->spareKeycodes().size();
        ASSERT_GT(spare, 0U);
        const QString needed = keylessCharacters(static_cast<int>(spare) + 6);
        const QString text = needed + QStringLiteral(" ") + needed;
        field->clear();
        const auto keys = std::make_shared<X11KeySynthesizer>();
        const auto errors = deliver(keys, text);
        EXPECT_TRUE(errors.empty()) << told(errors);
        EXPECT_EQ(field->text().toStdString(), text.toStdString());
        keys->giveBackBorrowed();
        EXPECT_EQ(keymapDump().toStdString(), before.toStdString());
    }
}

// The other half of the test below: a process that lends keys and types until it is killed, or
// ends with an exit() on another thread as an end without the program's teardown would.
TEST(LentKeysChild, TypesUntilItsEnd) {
    const QByteArray how = qgetenv(childVariable);
    if (how.isEmpty())
        GTEST_SKIP() << "started by LentKeysX11.KeysOfARunThatEndedWithoutGivingThemBackComeBack";
    std::optional<ProgramEnd> end;
    if (how == "exit")
        end.emplace([](bool) {});
    X11KeySynthesizer keys;
    const QString text = keylessCharacters(40);
    keys.prepareTyping(text);
    std::printf("lent\n");
    std::fflush(stdout);
    for (int i = 0;; i = (i + 1) % static_cast<int>(text.size())) {
        while (keys.typeCharacter(text.mid(i, 1), keys.focusTarget()) ==
               KeySynthesizer::Result::Busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (how == "exit" && i == 10)
            std::thread([] { std::exit(3); }).join();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A run killed while it types (or ended by an exit() that skips the teardown) leaves keycodes
// lent; the next start gives them back, leaving the map exactly as before the first start, and
// the next text is exact. An exit() gives them back itself.
TEST_F(LentKeysX11, KeysOfARunThatEndedWithoutGivingThemBackComeBack) {
    ASSERT_TRUE(setLayout({"-layout", "us"}));
    const QString before = keymapDump();
    for (const char* how : {"kill", "exit"}) {
        SCOPED_TRACE(how);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childVariable), QString::fromLatin1(how));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LentKeysChild.*")});
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return child.readAllStandardOutput().contains("lent"); }, 60000));
        if (QByteArray(how) == "kill") {
            // Mid-text: characters are being typed into the field.
            ASSERT_TRUE(QTest::qWaitFor([&] { return field->text().size() > 5; }, 60000));
            child.kill();
            ASSERT_TRUE(child.waitForFinished(30000));
            EXPECT_NE(keymapDump(), before) << "the kill left keycodes lent";
            const auto next = std::make_shared<X11KeySynthesizer>();
            EXPECT_EQ(keymapDump().toStdString(), before.toStdString());
            field->clear();
            const QString text = keylessCharacters(30);
            const auto errors = deliver(next, text);
            EXPECT_TRUE(errors.empty()) << told(errors);
            EXPECT_EQ(field->text().toStdString(), text.toStdString());
            next->giveBackBorrowed();
        } else {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
            EXPECT_EQ(child.exitCode(), ProgramEnd::unexpectedExitStatus);
        }
        EXPECT_EQ(keymapDump().toStdString(), before.toStdString());
    }
}

// Every Latin letter needs a lent keycode under a locked Cyrillic layout, more than there are
// spare ones: they are lent again and again while the text is typed. A field slow to read its
// keys (a busy program) reads each one with the map it was sent with, so it gets exactly the text.
TEST_F(LentKeysX11, ASlowFieldGetsExactlyATextThatLendsKeycodesAgainAndAgain) {
    ASSERT_TRUE(setLayout({"-layout", "us,ru"}));
    Display* display = keyboard.display();
    XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
    XkbLockGroup(display, XkbUseCoreKbd, 1);
    XSync(display, False);
    const QString text = QStringLiteral(
        "The quick brown fox jumps over the lazy dog, PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! "
        "^a `e \u00b4o 'x' \"y\" ~n");
    recorder.onPress = [](int) { QThread::msleep(60); };
    const auto keys = std::make_shared<X11KeySynthesizer>();
    const auto errors = deliver(keys, text);
    EXPECT_TRUE(errors.empty()) << told(errors);
    EXPECT_EQ(field->text().toStdString(), text.toStdString());
    recorder.onPress = nullptr;
    keys->giveBackBorrowed();
}

// A key typed on the user's own keyboard in the middle of a text lands among its characters: the
// delivery stops there and says so.
TEST_F(LentKeysX11, TheUsersOwnKeyStopsTheDelivery) {
    Display* display = keyboard.display();
    XDevice* device = openRealKeyboard(display);
    ASSERT_NE(device, nullptr);
    const KeyCode z = keyboard.keycode(XK_z);
    recorder.onPress = [&](int count) {
        if (count != 30)
            return;
        XTestFakeDeviceKeyEvent(display, device, z, True, nullptr, 0, CurrentTime);
        XTestFakeDeviceKeyEvent(display, device, z, False, nullptr, 0, CurrentTime);
        XSync(display, False);
    };
    QString text;
    for (int i = 0; i < 10; ++i)
        text += QStringLiteral("the quick brown fox jumps ");
    const auto errors = deliver(std::make_shared<X11KeySynthesizer>(), text);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::userTypedReason()));
    EXPECT_EQ(field->text().count(QLatin1Char('z')), 1) << field->text().toStdString();
    EXPECT_LT(field->text().size(), text.size());
    XCloseDevice(display, device);
}

} // namespace
