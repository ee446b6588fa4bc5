// Global shortcuts across switches of the keyboard layout: setxkbmap loads each layout on the
// private display, as a desktop's layout switcher does, and the keys are typed through XTest by
// keycode, since a layout puts the same letter on another key.
#include "common/Logger.h"
#include "managers/HotkeyManager.h"
#include "managers/ShortcutFaultTracker.h"
#include "models/ModifierFlags.h"
#include "models/SettingsManager.h"
#include "platform/X11HotkeyProvider.h"
#include "platform/XkbKeymap.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {
// Named before Xlib's None macro arrives.
constexpr quillory::ShortcutFault noFault = quillory::ShortcutFault::None;
} // namespace

#include "support/XTestKeyboard.h"

using namespace quillory;
using quillory::test::XTestKeyboard;

namespace {

// Paste-last's stored default: Ctrl+Super+V.
constexpr std::uint32_t keyV = 9;
constexpr std::uint64_t ctrlSuper = ModifierFlags::control | ModifierFlags::command;
constexpr unsigned int ctrlSuperMask = ControlMask | Mod4Mask;

// Keycodes of the server's keyboard: QWERTY's V key, which Dvorak makes K, and QWERTY's "." key,
// which Dvorak makes V.
constexpr KeyCode qwertyV = 55;
constexpr KeyCode dvorakV = 60;

// What the provider logs once it has answered a switch.
const QString moved = QStringLiteral("をキーの新しい位置に移します");
const QString stays = QStringLiteral("はこれまでのキーの位置に残します");
const QString refused = QStringLiteral("は他のアプリケーションが使用中のため登録できません");

class X11HotkeyLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(provider.isAvailable()); }
    void TearDown() override {
        XkbLockGroup(keyboard.display(), XkbUseCoreKbd, 0);
        setLayout(QStringLiteral("us"), QString());
    }

    void watch(HotkeyManager& manager) {
        manager.onKeyDown = [this] { ++downs; };
        manager.onKeyUp = [this] { ++ups; };
    }
    static void settle() { QTest::qWait(300); }

    static void setLayout(const QString& layout, const QString& variant) {
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout,
                                                            QStringLiteral("-variant"), variant}),
            0);
    }
    // Loads a layout and waits until the provider has answered it (`answer` is logged).
    void switchLayout(const QString& layout, const QString& variant, const QString& answer) {
        logs.clear();
        setLayout(layout, variant);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return logs.messages(QStringLiteral("Hotkey")).join(u'\n').contains(answer); },
            5000))
            << layout.toStdString() << " " << variant.toStdString();
        // The owners hear of it through the main thread's queue.
        QCoreApplication::processEvents();
    }

    // Ctrl+Super with the key of `keycode`; true when the shortcut saw the press and release.
    bool fires(KeyCode keycode) {
        const int before = downs;
        keyboard.press(XK_Control_L);
        keyboard.press(XK_Super_L);
        keyboard.tapKeycode(keycode);
        keyboard.release(XK_Super_L);
        keyboard.release(XK_Control_L);
        return QTest::qWaitFor([&] { return downs > before && ups == downs; }, 3000);
    }
    bool staysSilent(KeyCode keycode) {
        const int before = downs;
        keyboard.press(XK_Control_L);
        keyboard.press(XK_Super_L);
        keyboard.tapKeycode(keycode);
        keyboard.release(XK_Super_L);
        keyboard.release(XK_Control_L);
        settle();
        return downs == before;
    }

    test::LogCapture logs;
    X11HotkeyProvider provider;
    XTestKeyboard keyboard;
    int downs = 0;
    int ups = 0;
};

} // namespace

TEST_F(X11HotkeyLayoutTest, AShortcutFollowsItsKeyThroughEachSwitchOfLayout) {
    HotkeyManager pasteLast(provider);
    watch(pasteLast);
    pasteLast.registerShortcut(keyV, ctrlSuper, 1);
    ASSERT_TRUE(pasteLast.registration()->isActive());
    EXPECT_TRUE(fires(qwertyV));

    switchLayout(QStringLiteral("us"), QStringLiteral("dvorak"), moved);
    EXPECT_TRUE(fires(dvorakV));
    EXPECT_TRUE(staysSilent(qwertyV)); // Dvorak's K

    // No key of a Cyrillic layout gives V: the shortcut stays on the key it had.
    switchLayout(QStringLiteral("ru"), QString(), stays);
    EXPECT_FALSE(pasteLast.isRefused());
    EXPECT_TRUE(fires(dvorakV));

    // A tool typing "v" lends it a spare keycode for a moment, as xdotool does: no key of the
    // keyboard, and no place for the shortcut.
    const auto keymap = XkbKeymap::read(keyboard.display());
    ASSERT_TRUE(keymap && !keymap->spareKeycodes().empty());
    auto lent = static_cast<KeyCode>(keymap->spareKeycodes().front());
    KeySym sym = XK_v;
    logs.clear();
    XChangeKeyboardMapping(keyboard.display(), lent, 1, &sym, 1);
    XSync(keyboard.display(), False);
    settle();
    EXPECT_TRUE(fires(dvorakV));
    sym = NoSymbol;
    XChangeKeyboardMapping(keyboard.display(), lent, 1, &sym, 1);
    XSync(keyboard.display(), False);
    settle();
    EXPECT_FALSE(logs.messages(QStringLiteral("Hotkey")).join(u'\n').contains(moved));
    EXPECT_TRUE(fires(dvorakV));

    switchLayout(QStringLiteral("us"), QString(), moved);
    EXPECT_TRUE(fires(qwertyV));
    EXPECT_TRUE(staysSilent(dvorakV)); // "." again

    // With two layouts, locking the second one changes no key's first group, which a shortcut is
    // read by: it stays on the first layout's V.
    logs.clear();
    setLayout(QStringLiteral("us,ru"), QStringLiteral(","));
    XkbLockGroup(keyboard.display(), XkbUseCoreKbd, 1);
    XSync(keyboard.display(), False);
    settle();
    EXPECT_TRUE(fires(qwertyV));
    EXPECT_FALSE(logs.messages(QStringLiteral("Hotkey")).join(u'\n').contains(moved));
}

// The press that gave us the keyboard ends at its key's release, wherever the switch moved the
// shortcut meanwhile: a push-to-talk recording must not go on for ever.
TEST_F(X11HotkeyLayoutTest, AShortcutHeldThroughASwitchEndsAtItsRelease) {
    HotkeyManager pushToTalk(provider);
    watch(pushToTalk);
    pushToTalk.registerShortcut(keyV, ctrlSuper, 1);
    keyboard.press(XK_Control_L);
    keyboard.press(XK_Super_L);
    keyboard.pressKeycode(qwertyV);
    ASSERT_TRUE(QTest::qWaitFor([&] { return downs == 1; }, 3000));

    switchLayout(QStringLiteral("us"), QStringLiteral("dvorak"), moved);
    keyboard.releaseKeycode(qwertyV);
    keyboard.release(XK_Super_L);
    keyboard.release(XK_Control_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ups == 1; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([] { return !X11HotkeyProvider::isHoldingKeyboard(); }, 3000));
    EXPECT_TRUE(fires(dvorakV));
    EXPECT_EQ(downs, 2);
}

// A switch can bring the shortcut's key, or move it onto a combination another program holds:
// the shortcut is then told as refused, the way a refused registration is, and its old key,
// which now sends another letter, is let go.
TEST_F(X11HotkeyLayoutTest, EachSwitchAnswersTheShortcutAsAStartWould) {
    auto defaults = std::make_unique<UserDefaults>(
        test::TestEnvironment::makeFolder(QStringLiteral("layout")) + "/defaults.json");
    SettingsManager settings(*defaults);
    HotkeyManager pushToTalk(provider);
    HotkeyManager handsFree(provider);
    HotkeyManager pasteLast(provider);
    watch(pasteLast);
    ShortcutFaultTracker tracker(pushToTalk, handsFree, pasteLast, settings);
    QStringList notifications;
    QObject::connect(&tracker, &ShortcutFaultTracker::notificationRequested,
                     [&](const QString&, const QString& message) { notifications << message; });
    XTestKeyboard other;
    ASSERT_TRUE(other.grabKeycode(dvorakV, ctrlSuperMask));

    // Started under a layout without the key.
    setLayout(QStringLiteral("ru"), QString());
    pasteLast.registerShortcut(keyV, ctrlSuper, 1);
    EXPECT_TRUE(pasteLast.isRefused());
    EXPECT_TRUE(pasteLast.isKeyMissing());
    EXPECT_EQ(tracker.fault(ShortcutSlot::PasteLast), ShortcutFault::KeyNotInLayout);

    // Dvorak brings V, onto the combination the other program holds.
    switchLayout(QStringLiteral("us"), QStringLiteral("dvorak"), refused);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return tracker.fault(ShortcutSlot::PasteLast) == ShortcutFault::HeldByAnotherProgram;
        },
        3000));
    EXPECT_TRUE(pasteLast.isRefused());
    EXPECT_FALSE(pasteLast.isKeyMissing());

    switchLayout(QStringLiteral("us"), QString(), moved);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pasteLast.isRefused(); }, 3000));
    EXPECT_EQ(tracker.fault(ShortcutSlot::PasteLast), noFault);
    EXPECT_TRUE(pasteLast.registration()->isActive());
    EXPECT_TRUE(fires(qwertyV));

    notifications.clear();
    switchLayout(QStringLiteral("us"), QStringLiteral("dvorak"), refused);
    EXPECT_TRUE(QTest::qWaitFor([&] { return notifications.size() == 1; }, 3000));
    EXPECT_TRUE(notifications.value(0).contains(QStringLiteral("他のアプリが使用中です")))
        << notifications.value(0).toStdString();
    EXPECT_EQ(tracker.fault(ShortcutSlot::PasteLast), ShortcutFault::HeldByAnotherProgram);
    EXPECT_TRUE(other.grabKeycode(qwertyV, ctrlSuperMask)); // Ctrl+Super+K is free
    other.ungrabKeycode(qwertyV, ctrlSuperMask);
    EXPECT_TRUE(staysSilent(qwertyV));
    other.ungrabKeycode(dvorakV, ctrlSuperMask);
}
