// Global shortcuts against a real X server (private Xvfb with openbox), typed through XTest.
#include "common/Logger.h"
#include "managers/HotkeyManager.h"
#include "models/ModifierFlags.h"
#include "platform/X11HotkeyProvider.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "support/XTestKeyboard.h"

using namespace quillory;
using quillory::test::XTestKeyboard;

namespace {

constexpr std::uint64_t option = ModifierFlags::option;

class X11HotkeyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(provider.isAvailable()); }

    // Counts the callbacks of `manager`.
    void watch(HotkeyManager& manager) {
        manager.onKeyDown = [this] { ++downs; };
        manager.onKeyUp = [this] { ++ups; };
    }
    // Lets late or repeated deliveries arrive before counting.
    static void settle() { QTest::qWait(300); }

    test::LogCapture logs;
    X11HotkeyProvider provider;
    XTestKeyboard keyboard;
    int downs = 0;
    int ups = 0;
};

} // namespace

TEST_F(X11HotkeyTest, HeldShortcutFiresPressAndReleaseOnce) {
    HotkeyManager manager(provider);
    watch(manager);
    manager.registerHotkey(HotkeyKey::K, option);
    ASSERT_TRUE(manager.registration()->isActive());

    keyboard.press(XK_Alt_L);
    keyboard.press(XK_k);
    EXPECT_TRUE(QTest::qWaitFor([&] { return downs == 1; }, 3000));
    QTest::qWait(1000); // held long enough for the keyboard to auto-repeat
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 0);
    keyboard.release(XK_k);
    keyboard.release(XK_Alt_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ups == 1; }, 3000));
    settle();
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);

    // Without the modifier the key is not ours.
    keyboard.tap(XK_k);
    settle();
    EXPECT_EQ(downs, 1);
}

TEST_F(X11HotkeyTest, FiresWithCapsLockOrNumLockOn) {
    HotkeyManager manager(provider);
    watch(manager);
    manager.registerHotkey(HotkeyKey::K, option);

    for (const KeySym lock : {XK_Caps_Lock, XK_Num_Lock}) {
        SCOPED_TRACE(XKeysymToString(lock));
        downs = ups = 0;
        keyboard.tap(lock); // on
        keyboard.press(XK_Alt_L);
        keyboard.tap(XK_k);
        keyboard.release(XK_Alt_L);
        EXPECT_TRUE(QTest::qWaitFor([&] { return downs == 1 && ups == 1; }, 3000));
        keyboard.tap(lock); // off
    }
}

TEST_F(X11HotkeyTest, CombinationHeldByAnotherClientIsRefusedAndLogged) {
    // One held by a client of ours, and Alt+Space, which openbox keeps for its window menu.
    ASSERT_TRUE(keyboard.grab(XK_j, Mod1Mask));
    const struct {
        HotkeyKey key;
        KeySym keysym;
    } cases[] = {{HotkeyKey::J, XK_j}, {HotkeyKey::Space, XK_space}};

    for (const auto& c : cases) {
        SCOPED_TRACE(hotkeyKeyDisplayName(c.key).toStdString());
        logs.clear();
        HotkeyManager manager(provider);
        watch(manager);
        manager.registerHotkey(c.key, option);
        ASSERT_NE(manager.registration(), nullptr);
        EXPECT_FALSE(manager.registration()->isActive());
        EXPECT_TRUE(
            logs.contains(QStringLiteral("Hotkey"), LogLevel::Error,
                          QStringLiteral("ホットキー %1 (modifiers=524288) "
                                         "は他のアプリケーションが使用中のため登録できません")
                              .arg(hotkeyKeyDisplayName(c.key))));
    }
    // The process lives on and other combinations still work.
    HotkeyManager manager(provider);
    watch(manager);
    manager.registerHotkey(HotkeyKey::L, option);
    EXPECT_TRUE(manager.registration()->isActive());
    keyboard.press(XK_Alt_L);
    keyboard.tap(XK_l);
    keyboard.release(XK_Alt_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return downs == 1 && ups == 1; }, 3000));
    keyboard.ungrab(XK_j, Mod1Mask);
}

TEST_F(X11HotkeyTest, SecondRegistrationOfTheSameCombinationIsRefused) {
    HotkeyManager first(provider);
    watch(first);
    first.registerHotkey(HotkeyKey::K, option);
    {
        HotkeyManager second(provider);
        second.onKeyDown = [] { ADD_FAILURE() << "the refused registration fired"; };
        second.registerHotkey(HotkeyKey::K, option);
        EXPECT_FALSE(second.registration()->isActive());
        EXPECT_TRUE(logs.contains(
            QStringLiteral("Hotkey"), LogLevel::Error,
            QStringLiteral("ホットキー K (modifiers=524288) は既に登録されています")));
    }
    // Ending the refused one leaves the first one working.
    EXPECT_TRUE(first.registration()->isActive());
    keyboard.press(XK_Alt_L);
    keyboard.tap(XK_k);
    keyboard.release(XK_Alt_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return downs == 1 && ups == 1; }, 3000));
}

TEST_F(X11HotkeyTest, UnregisteringReleasesTheCombination) {
    {
        HotkeyManager manager(provider);
        manager.registerHotkey(HotkeyKey::G, option);
        ASSERT_TRUE(manager.registration()->isActive());
        EXPECT_FALSE(keyboard.grab(XK_g, Mod1Mask)); // ours
    }
    EXPECT_TRUE(keyboard.grab(XK_g, Mod1Mask)); // free again
    keyboard.ungrab(XK_g, Mod1Mask);
}

TEST_F(X11HotkeyTest, SuspendReleasesEveryGrabUntilResumed) {
    HotkeyManager manager(provider);
    watch(manager);
    manager.registerHotkey(HotkeyKey::K, option);

    provider.suspend();
    EXPECT_TRUE(provider.isSuspended());
    EXPECT_FALSE(manager.registration()->isActive());
    keyboard.press(XK_Alt_L);
    keyboard.tap(XK_k);
    keyboard.release(XK_Alt_L);
    settle();
    EXPECT_EQ(downs, 0);

    provider.resume();
    EXPECT_TRUE(manager.registration()->isActive());
    keyboard.press(XK_Alt_L);
    keyboard.tap(XK_k);
    keyboard.release(XK_Alt_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return downs == 1 && ups == 1; }, 3000));
}

TEST_F(X11HotkeyTest, KeysTypedWhileTheShortcutIsHeldReachTheFocusedField) {
    QLineEdit field;
    field.resize(300, 40);
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 5000));
    field.setFocus();

    HotkeyManager manager(provider);
    watch(manager);
    manager.registerHotkey(HotkeyKey::Space, ModifierFlags::shift);

    keyboard.press(XK_Shift_L);
    keyboard.press(XK_space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return downs == 1; }, 3000));
    keyboard.release(XK_Shift_L);
    // What the program would type into the focused application during push-to-talk.
    keyboard.tap({XK_a, XK_b, XK_c});
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("abc"); }, 3000))
        << field.text().toStdString();
    EXPECT_EQ(ups, 0);
    keyboard.release(XK_space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ups == 1; }, 3000));
    settle();
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(field.text(), QStringLiteral("abc"));
}
