// Global shortcuts against a real X server (private Xvfb with openbox), typed through XTest.
#include "common/Logger.h"
#include "managers/HotkeyManager.h"
#include "managers/TextInputManager.h"
#include "models/ModifierFlags.h"
#include "platform/X11HotkeyProvider.h"
#include "platform/X11KeyMapping.h"
#include "platform/X11KeySynthesizer.h"
#include "support/ActiveWidget.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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
    // Lets late or repeated deliveries arrive before counting what must not have changed:
    // nothing tells that a delivery will not come, so only a while does.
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

// A keypad key is recorded from its own keycode, whose first symbol is the one NumLock off gives
// (KP_Delete for "."), and must fire from that keycode in either NumLock state. The server's
// keycode for the NumLock symbol can be another one: in the stock keymap KP_Decimal is first on
// keycode 129, while the keypad's "." key is keycode 91.
TEST_F(X11HotkeyTest, KeypadKeysFireFromTheKeycodeTheyWereRecordedFrom) {
    // Ctrl+Alt with the keypad's + and - switches the server's video mode and never reaches a
    // client, so the other keys are tried with Ctrl+Super.
    constexpr std::uint64_t ctrlAlt = ModifierFlags::control | option;
    constexpr std::uint64_t ctrlSuper = ModifierFlags::control | ModifierFlags::command;
    const struct {
        std::uint32_t code;
        KeySym recordedAs; // the first symbol of the key's keycode
        std::uint64_t modifiers;
        std::vector<KeySym> held;
    } keys[] = {
        {65, XK_KP_Delete, ctrlAlt, {XK_Control_L, XK_Alt_L}},
        {82, XK_KP_Insert, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {83, XK_KP_End, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {84, XK_KP_Down, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {85, XK_KP_Next, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {86, XK_KP_Left, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {87, XK_KP_Begin, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {88, XK_KP_Right, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {89, XK_KP_Home, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {91, XK_KP_Up, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {92, XK_KP_Prior, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {67, XK_KP_Multiply, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {69, XK_KP_Add, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {75, XK_KP_Divide, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {78, XK_KP_Subtract, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {81, XK_KP_Equal, ctrlSuper, {XK_Control_L, XK_Super_L}},
        {76, XK_KP_Enter, ctrlSuper, {XK_Control_L, XK_Super_L}},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(XKeysymToString(k.recordedAs));
        const KeyCode keycode = keyboard.keycode(k.recordedAs);
        ASSERT_NE(keycode, 0);
        downs = ups = 0;
        HotkeyManager manager(provider);
        watch(manager);
        manager.registerShortcut(k.code, k.modifiers, 1);
        ASSERT_TRUE(manager.registration() && manager.registration()->isActive());
        for (int numLockTaps = 0; numLockTaps < 2; ++numLockTaps) {
            if (numLockTaps == 1)
                keyboard.tap(XK_Num_Lock); // on
            for (const KeySym modifier : k.held)
                keyboard.press(modifier);
            keyboard.tapKeycode(keycode);
            for (const KeySym modifier : k.held)
                keyboard.release(modifier);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return downs == numLockTaps + 1 && ups == numLockTaps + 1; }, 3000))
                << "NumLock " << (numLockTaps == 1 ? "on" : "off");
        }
        keyboard.tap(XK_Num_Lock); // off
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
        EXPECT_TRUE(manager.isRefused());
        EXPECT_FALSE(manager.isKeyMissing());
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

// A key no keycode of the layout carries (the stock keymap has no F13) is refused as missing,
// not as held by another program.
TEST_F(X11HotkeyTest, AKeyTheLayoutLacksIsRefusedAsMissing) {
    HotkeyManager manager(provider);
    manager.registerShortcut(105, ModifierFlags::control, 1);
    EXPECT_TRUE(manager.isRefused());
    EXPECT_TRUE(manager.isKeyMissing());
    EXPECT_TRUE(logs.contains(
        QStringLiteral("Hotkey"), LogLevel::Error,
        QStringLiteral("キー F13 が現在のキーボード配列にないため、ホットキーを登録できません")));
}

// Two shortcuts of ours on one combination (for a moment, while they trade combinations): the
// later one waits and takes it over when the earlier one lets go, and is no refusal.
TEST_F(X11HotkeyTest, ASecondRegistrationOfOneCombinationWaitsAndTakesItOver) {
    auto first = std::make_unique<HotkeyManager>(provider);
    watch(*first);
    first->registerHotkey(HotkeyKey::K, option);
    HotkeyManager second(provider);
    int secondDowns = 0;
    second.onKeyDown = [&] { ++secondDowns; };
    second.registerHotkey(HotkeyKey::K, option);
    EXPECT_FALSE(second.registration()->isActive());
    EXPECT_FALSE(second.registration()->isRefused());
    EXPECT_FALSE(second.isRefused());
    EXPECT_TRUE(logs.messages(QStringLiteral("Hotkey"), LogLevel::Error).isEmpty());

    keyboard.press(XK_Alt_L);
    keyboard.tap(XK_k);
    keyboard.release(XK_Alt_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return downs == 1 && ups == 1; }, 3000));
    EXPECT_EQ(secondDowns, 0);

    first.reset();
    EXPECT_TRUE(second.registration()->isActive());
    keyboard.press(XK_Alt_L);
    keyboard.tap(XK_k);
    keyboard.release(XK_Alt_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return secondDowns == 1; }, 3000));
    EXPECT_EQ(downs, 1);
}

// Keys beyond the letters, Return, Space and Escape are grabbed as themselves: never as the Space
// or V that once stood in for them.
TEST_F(X11HotkeyTest, EveryKeyOfTheTableIsGrabbedAsPressed) {
    const struct {
        const char* name;
        std::uint32_t code;
        std::uint64_t modifiers;
        std::vector<KeySym> held;
        KeySym key;
    } cases[] = {
        {"Ctrl+F5", 96, ModifierFlags::control, {XK_Control_L}, XK_F5},
        {"Ctrl+1", 18, ModifierFlags::control, {XK_Control_L}, XK_1},
        {"Ctrl+Super+Tab",
         48,
         ModifierFlags::control | ModifierFlags::command,
         {XK_Control_L, XK_Super_L},
         XK_Tab},
        {"Ctrl+Keypad 7", 89, ModifierFlags::control, {XK_Control_L}, XK_KP_Home},
        {"Super+Page Down", 121, ModifierFlags::command, {XK_Super_L}, XK_Next},
        {"Ctrl+Alt+/", 44, ModifierFlags::control | option, {XK_Control_L, XK_Alt_L}, XK_slash},
        {"F9 alone", 101, 0, {}, XK_F9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        downs = ups = 0;
        HotkeyManager manager(provider);
        watch(manager);
        manager.registerShortcut(c.code, c.modifiers, 1);
        ASSERT_TRUE(manager.registration() && manager.registration()->isActive());
        // What the table once fell back to is not ours.
        EXPECT_TRUE(keyboard.grab(XK_space, X11KeyMapping::modifierMask(c.modifiers)));
        keyboard.ungrab(XK_space, X11KeyMapping::modifierMask(c.modifiers));

        for (const KeySym modifier : c.held)
            keyboard.press(modifier);
        keyboard.tap(c.key);
        for (const KeySym modifier : c.held)
            keyboard.release(modifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return downs == 1 && ups == 1; }, 3000))
            << downs << " " << ups;
    }
}

// Each end of a capture tries a refused combination again, since its holder may have gone; the
// refusal is logged once, and its end reaches the owner.
TEST_F(X11HotkeyTest, ARefusalIsLoggedOnceAndItsEndIsNoticed) {
    ASSERT_TRUE(keyboard.grab(XK_j, Mod1Mask));
    HotkeyManager manager(provider);
    watch(manager);
    manager.registerHotkey(HotkeyKey::J, option);
    EXPECT_TRUE(manager.isRefused());
    for (int i = 0; i < 3; ++i) {
        provider.suspend();
        provider.resume();
    }
    // State reports arrive through the main thread's queue.
    QCoreApplication::processEvents();
    EXPECT_EQ(logs.messages(QStringLiteral("Hotkey"), LogLevel::Error)
                  .filter(QStringLiteral("他のアプリケーションが使用中"))
                  .size(),
              1);
    EXPECT_TRUE(manager.isRefused());

    keyboard.ungrab(XK_j, Mod1Mask);
    provider.suspend();
    provider.resume();
    EXPECT_TRUE(manager.registration()->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.isRefused(); }, 3000));
    keyboard.press(XK_Alt_L);
    keyboard.tap(XK_j);
    keyboard.release(XK_Alt_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return downs == 1 && ups == 1; }, 3000));
}

// With paste-last on Ctrl+V, the program's own paste chord must reach the focused window once and
// leave the shortcut alone; the user's Ctrl+V still fires the shortcut afterwards.
TEST_F(X11HotkeyTest, OurOwnSynthesisedKeysNeverFireOurShortcuts) {
    QLineEdit field;
    ASSERT_TRUE(test::showActive(field));
    QGuiApplication::clipboard()->setText(QStringLiteral("dictated"));

    HotkeyManager pasteLast(provider);
    watch(pasteLast);
    pasteLast.registerHotkey(HotkeyKey::V, ModifierFlags::control);
    ASSERT_TRUE(pasteLast.registration()->isActive());

    X11KeySynthesizer synthesizer;
    ASSERT_EQ(synthesizer.pressChord(KeySynthesizer::Chord::Paste, KeySynthesizer::anywhere),
              KeySynthesizer::Result::Posted);
    synthesizer.releaseChord(KeySynthesizer::Chord::Paste);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("dictated"); }, 3000))
        << field.text().toStdString();
    ASSERT_EQ(synthesizer.typeCharacter(QStringLiteral("v"), KeySynthesizer::anywhere),
              KeySynthesizer::Result::Posted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("dictatedv"); }, 3000));
    settle();
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(field.text(), QStringLiteral("dictatedv"));

    // Ours again once the program's keys are through.
    EXPECT_TRUE(pasteLast.registration()->isActive());
    keyboard.press(XK_Control_L);
    keyboard.tap(XK_v);
    keyboard.release(XK_Control_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return downs == 1 && ups == 1; }, 3000));
    EXPECT_EQ(field.text(), QStringLiteral("dictatedv"));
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

// Held past the repeat delay, the shortcut's key repeats with whatever modifiers are still down:
// Alt+Space once Ctrl is up (openbox's window menu), Ctrl+Space once Alt is up (held here by
// another client, as an input method holds it). None of it may reach another client, in any
// release order, and the text delivered at the release must reach the focused field.
TEST_F(X11HotkeyTest, AHeldShortcutReachesNoOtherClientInAnyReleaseOrder) {
    QLineEdit field;
    ASSERT_TRUE(test::showActive(field));

    XTestKeyboard inputMethod;
    ASSERT_TRUE(inputMethod.grab(XK_space, ControlMask));
    keyboard.setAutoRepeat(150, 30);

    TextInputManager input;
    int delivered = 0;
    QObject::connect(&input, &TextInputManager::inputCompleted, [&] { ++delivered; });
    HotkeyManager manager(provider);
    watch(manager);
    manager.onKeyUp = [&] {
        ++ups;
        input.inputText(QStringLiteral("x"));
    };
    manager.registerHotkey(HotkeyKey::Space, ModifierFlags::control | option);
    ASSERT_TRUE(manager.registration()->isActive());

    const std::vector<std::vector<KeySym>> releaseOrders = {
        {XK_Control_L, XK_Alt_L, XK_space},
        {XK_Alt_L, XK_Control_L, XK_space},
        {XK_space, XK_Control_L, XK_Alt_L},
    };
    QString expected;
    for (const auto& order : releaseOrders) {
        SCOPED_TRACE(XKeysymToString(order.front()));
        keyboard.press(XK_Control_L);
        keyboard.press(XK_Alt_L);
        keyboard.press(XK_space);
        QTest::qWait(400); // past the repeat delay
        for (const KeySym key : order) {
            keyboard.release(key);
            QTest::qWait(150); // the key still held repeats meanwhile
        }
        expected += QStringLiteral("x");
        EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == expected; }, 5000))
            << field.text().toStdString();
        EXPECT_EQ(inputMethod.takeKeyEvents(), 0);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return delivered == 3; }, 3000));
    EXPECT_EQ(downs, 3);
    EXPECT_EQ(ups, 3);
    keyboard.setAutoRepeat(660, 40);
    inputMethod.ungrab(XK_space, ControlMask);
}

// While a shortcut is held the keyboard is ours: other keys pressed meanwhile reach neither the
// focused window nor a client that grabbed them; once it is let go, they go where they belong.
TEST_F(X11HotkeyTest, KeysPressedWhileAShortcutIsHeldReachNoOtherClient) {
    QLineEdit field;
    ASSERT_TRUE(test::showActive(field));
    XTestKeyboard other;
    ASSERT_TRUE(other.grab(XK_F5, 0));

    HotkeyManager manager(provider);
    watch(manager);
    manager.registerHotkey(HotkeyKey::Space, ModifierFlags::control | option);
    ASSERT_TRUE(manager.registration()->isActive());

    keyboard.press(XK_Control_L);
    keyboard.press(XK_Alt_L);
    keyboard.press(XK_space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return downs == 1; }, 5000));
    keyboard.tap({XK_a, XK_b, XK_F5});
    keyboard.release(XK_Alt_L);
    keyboard.tap({XK_c, XK_F5}); // Ctrl+c, Ctrl+F5: still the shortcut's keyboard
    keyboard.release(XK_Control_L);
    keyboard.tap({XK_d, XK_F5});
    keyboard.release(XK_space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ups == 1; }, 5000));
    settle();
    EXPECT_TRUE(field.text().isEmpty()) << field.text().toStdString();
    EXPECT_EQ(other.takeKeyEvents(), 0);

    keyboard.tap({XK_e, XK_F5});
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("e"); }, 5000));
    int received = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            received += other.takeKeyEvents();
            return received == 2;
        },
        5000));
    EXPECT_EQ(downs, 1);
    other.ungrab(XK_F5, 0);
}
