// The shortcuts and sound pages in the real settings window on a private X display: key presses
// typed through XTest reach the shortcut capture, also for a combination our own global grab
// holds; a capture ends when the focus goes to another program; the push-to-talk that openbox
// keeps for its window menu is reported. Screenshots of both pages in light and dark appearance
// go to QUILLORY_SCREENSHOT_DIR when it is set.
#include "common/UserDefaults.h"
#include "managers/DictionaryManager.h"
#include "managers/HotkeyManager.h"
#include "managers/ShortcutFaultTracker.h"
#include "models/ModifierFlags.h"
#include "models/SettingsManager.h"
#include "platform/X11HotkeyProvider.h"
#include "support/FakeMicrophonePort.h"
#include "support/QuickWaits.h"
#include "support/TestEnvironment.h"
#include "views/Appearance.h"
#include "views/QmlTestSupport.h"
#include "views/QuickSettingsWindow.h"
#include "views/SettingsPageServices.h"
#include "views/SettingsWindowController.h"
#include "views/ShortcutCaptureManager.h"
#include "views/ShortcutInputViewModel.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <vector>

#include "support/ForeignWindow.h"
#include "support/Screenshots.h"
#include "support/XTestKeyboard.h"

using namespace quillory;

namespace {

void keepScreenshot(QWindow& window, const QString& name) {
    test::Screenshots::keepScreenArea(window.frameGeometry(), name);
}

class ShortcutsPageX11 : public ::testing::Test {
protected:
    void SetUp() override {
        // Mesa's software renderer stays loaded so that the leak checker can name it.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
        defaults = std::make_unique<UserDefaults>(
            test::TestEnvironment::makeFolder(QStringLiteral("shortcuts-x11")) + "/defaults.json");
        settings = std::make_unique<SettingsManager>(*defaults);
        dictionary = std::make_unique<DictionaryManager>(
            test::TestEnvironment::makeFolder(QStringLiteral("shortcuts-x11-dictionary")));
        services = std::make_shared<SettingsPageServices>(*settings);
        services->setDictionaryPort(dictionary.get());
        controller = std::make_unique<SettingsWindowController>(
            *settings, SettingsWindowFactory::quick(services));
    }
    void TearDown() override {
        ShortcutCaptureManager::shared().stopCapturing();
        Appearance::shared().setForcedDark(std::nullopt);
        // The window goes with its controller; the next test waits until its own has the focus.
        controller.reset();
    }

    QuickSettingsWindow* open(SettingsNavigationItem page) {
        controller->show(page);
        auto* window = dynamic_cast<QuickSettingsWindow*>(controller->window());
        if (!window || !QTest::qWaitForWindowExposed(window) ||
            !QTest::qWaitForWindowActive(window))
            return nullptr;
        // The page fades in.
        const bool shown = QTest::qWaitFor([window] {
            auto* page = window->rootView()->property("currentPage").value<QQuickItem*>();
            return page && page->parentItem() && page->parentItem()->opacity() == 1.0;
        });
        return shown ? window : nullptr;
    }
    static QQuickItem* named(QuickSettingsWindow* window, const char* name) {
        QQuickItem* page = window->rootView()->property("currentPage").value<QQuickItem*>();
        return qobject_cast<QQuickItem*>(test::findNamed(page, QString::fromLatin1(name)));
    }
    // Clicks the row's shortcut button as the user would.
    static ShortcutInputViewModel* startCapture(QuickSettingsWindow* window, const char* control) {
        QQuickItem* input = named(window, control);
        if (!input)
            return nullptr;
        auto* button =
            qobject_cast<QQuickItem*>(test::findNamed(input, QStringLiteral("shortcutButton")));
        if (!button)
            return nullptr;
        QTest::mouseClick(
            window, Qt::LeftButton, {},
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        return input->property("model").value<ShortcutInputViewModel*>();
    }
    // Types one key through XTest and waits until our window has handled the press.
    static bool tapAndWait(test::XTestKeyboard& keyboard, KeySym key, ShortcutInputViewModel* model,
                           qlonglong expectedTaps) {
        keyboard.press(key);
        const bool seen =
            QTest::qWaitFor([&] { return model->currentTapCount() == expectedTaps; }, 3000);
        keyboard.release(key);
        // X stamps key events in milliseconds, and a press stamped as the release before it
        // reads as the key's auto-repeat: the next tap comes a moment later, as a finger's would.
        QTest::qWait(30);
        return seen;
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<DictionaryManager> dictionary;
    std::shared_ptr<SettingsPageServices> services;
    std::unique_ptr<SettingsWindowController> controller;
};

TEST_F(ShortcutsPageX11, RealKeyPressesCaptureADoubleTap) {
    QuickSettingsWindow* window = open(SettingsNavigationItem::shortcuts);
    ASSERT_TRUE(window);
    keepScreenshot(*window, QStringLiteral("shortcuts-light.png"));
    Appearance::shared().setForcedDark(true);
    keepScreenshot(*window, QStringLiteral("shortcuts-dark.png"));
    Appearance::shared().setForcedDark(std::nullopt);

    ShortcutInputViewModel* model = startCapture(window, "shortcutControl_handsFreeHotkey");
    ASSERT_TRUE(model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isCapturing(); }, 2000));
    keepScreenshot(*window, QStringLiteral("shortcuts-capturing.png"));

    test::XTestKeyboard keyboard;
    // Each press is through at the server before the next is made: the key's event carries the
    // modifiers held before it.
    keyboard.press(XK_Control_L);
    keyboard.press(XK_Shift_L);
    EXPECT_TRUE(tapAndWait(keyboard, XK_k, model, 1));
    EXPECT_TRUE(tapAndWait(keyboard, XK_k, model, 2));
    keyboard.release(XK_Shift_L);
    keyboard.release(XK_Control_L);

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return settings->settings().handsFreeHotkeyTapCount == 2; }, 3000));
    const AppSettings& s = settings->settings();
    EXPECT_EQ(s.handsFreeHotkeyKeyRaw, 40u);
    EXPECT_EQ(s.handsFreeHotkeyModifiersRaw, ModifierFlags::control | ModifierFlags::shift);
    EXPECT_EQ(model->shortcutDisplayString(), QStringLiteral("Ctrl + Shift + K ×2"));
}

TEST_F(ShortcutsPageX11, ACombinationOurGrabHoldsCanBeRecordedAndIsGrabbedAgainAfterwards) {
    auto& provider = GlobalHotkeyProvider::system();
    HotkeyManager pushToTalk(provider);
    pushToTalk.registerHotkey(HotkeyKey::J, ModifierFlags::control | ModifierFlags::option);
    ASSERT_TRUE(pushToTalk.registration() && pushToTalk.registration()->isActive());
    int grabbedPresses = 0;
    pushToTalk.onKeyDown = [&] { ++grabbedPresses; };

    QuickSettingsWindow* window = open(SettingsNavigationItem::shortcuts);
    ASSERT_TRUE(window);
    ShortcutInputViewModel* model = startCapture(window, "shortcutControl_hotkey");
    ASSERT_TRUE(model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isCapturing(); }, 2000));
    EXPECT_FALSE(pushToTalk.registration()->isActive());

    test::XTestKeyboard keyboard;
    keyboard.press(XK_Control_L);
    keyboard.press(XK_Alt_L);
    EXPECT_TRUE(tapAndWait(keyboard, XK_j, model, 1));
    keyboard.release(XK_Alt_L);
    keyboard.release(XK_Control_L);

    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->settings().hotkeyKeyRaw == 38; }, 3000));
    EXPECT_EQ(settings->settings().hotkeyModifiersRaw,
              ModifierFlags::control | ModifierFlags::option);
    EXPECT_EQ(grabbedPresses, 0);
    // The capture is over: the grab is ours again and its key reaches the shortcut.
    EXPECT_TRUE(pushToTalk.registration()->isActive());
    QPointer<QWindow> closing(window);
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }));
    keyboard.press(XK_Control_L);
    keyboard.press(XK_Alt_L);
    keyboard.tap(XK_j);
    keyboard.release(XK_Alt_L);
    keyboard.release(XK_Control_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return grabbedPresses == 1; }, 3000));
}

// A capture ends, leaving the shortcut as it was and our grabs in place, when the user leaves its
// page or its window hides. Typed on the dictionary page, "Grafana" reaches the word field and
// Ctrl+A selects it: neither becomes push-to-talk, and Ctrl+A is not taken from the desktop.
TEST_F(ShortcutsPageX11, LeavingThePageOrHidingTheWindowEndsTheCapture) {
    ShortcutCaptureManager& capture = ShortcutCaptureManager::shared();
    const GlobalHotkeyProvider& grabs = GlobalHotkeyProvider::system();
    const AppSettings before = settings->settings();
    test::XTestKeyboard keyboard;
    const auto clickItem = [](QuickSettingsWindow* window, QQuickItem* item) {
        ASSERT_TRUE(item);
        QTest::mouseClick(
            window, Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    };
    const struct {
        const char* name;
        std::function<void(QuickSettingsWindow*)> leave;
    } ways[] = {
        {"another page",
         [&](QuickSettingsWindow* window) {
             clickItem(window, qobject_cast<QQuickItem*>(test::findNamed(
                                   window->rootView(), QStringLiteral("row_dictionary"))));
         }},
        {"minimised", [](QuickSettingsWindow* window) { window->showMinimized(); }},
        {"hidden", [](QuickSettingsWindow* window) { window->hide(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        QuickSettingsWindow* window = open(SettingsNavigationItem::shortcuts);
        ASSERT_TRUE(window);
        ShortcutInputViewModel* model = startCapture(window, "shortcutControl_hotkey");
        ASSERT_TRUE(model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->isCapturing(); }, 2000));
        ASSERT_TRUE(grabs.isSuspended());
        way.leave(window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return capture.activeComponentId().isEmpty(); }, 3000));
        EXPECT_FALSE(grabs.isSuspended());
    }

    // Back on the dictionary page, as the user would go on.
    QuickSettingsWindow* window = open(SettingsNavigationItem::shortcuts);
    ASSERT_TRUE(window);
    ASSERT_TRUE(startCapture(window, "shortcutControl_hotkey"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !capture.activeComponentId().isEmpty(); }, 2000));
    ways[0].leave(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return named(window, "headerAddButton") != nullptr; }, 3000));
    ASSERT_TRUE(test::waitForLayout(*window));
    clickItem(window, named(window, "headerAddButton"));
    QQuickItem* field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            field = named(window, "wordField");
            return field && field->hasActiveFocus();
        },
        3000));
    keyboard.press(XK_Shift_L);
    keyboard.tap(XK_g);
    keyboard.release(XK_Shift_L);
    keyboard.tap({XK_r, XK_a, XK_f, XK_a, XK_n, XK_a});
    keyboard.press(XK_Control_L);
    keyboard.tap(XK_a);
    keyboard.release(XK_Control_L);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return field->property("selectedText").toString() == QStringLiteral("Grafana"); },
        3000))
        << field->property("text").toString().toStdString();
    EXPECT_EQ(settings->settings(), before);
    // Nobody holds Ctrl+A: this client can grab it.
    EXPECT_TRUE(keyboard.grab(XK_a, ControlMask));
    keyboard.ungrab(XK_a, ControlMask);
}

// The user clicks a shortcut button, then goes on in another program without typing a key: the
// capture ends as the focus leaves, our grabs are back, and push-to-talk held in that program
// reaches our shortcut, its Space never the program's window.
TEST_F(ShortcutsPageX11, TheFocusGoingToAnotherProgramEndsTheCaptureAndPushToTalkWorksThere) {
    const ShortcutCaptureManager& capture = ShortcutCaptureManager::shared();
    HotkeyManager pushToTalk(GlobalHotkeyProvider::system());
    pushToTalk.registerHotkey(HotkeyKey::Space, ModifierFlags::control | ModifierFlags::option);
    ASSERT_TRUE(pushToTalk.registration() && pushToTalk.registration()->isActive());
    int downs = 0;
    int ups = 0;
    pushToTalk.onKeyDown = [&] { ++downs; };
    pushToTalk.onKeyUp = [&] { ++ups; };
    const AppSettings before = settings->settings();

    QuickSettingsWindow* window = open(SettingsNavigationItem::shortcuts);
    ASSERT_TRUE(window);
    ShortcutInputViewModel* model = startCapture(window, "shortcutControl_hotkey");
    ASSERT_TRUE(model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isCapturing(); }, 2000));
    ASSERT_FALSE(pushToTalk.registration()->isActive());

    test::XTestKeyboard keyboard;
    test::ForeignWindow other(keyboard, XK_space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return capture.activeComponentId().isEmpty(); }, 3000));
    EXPECT_FALSE(model->isCapturing());
    EXPECT_FALSE(window->isActive());
    EXPECT_TRUE(pushToTalk.registration()->isActive());

    keyboard.press(XK_Control_L);
    keyboard.press(XK_Alt_L);
    keyboard.press(XK_space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return downs == 1; }, 3000));
    keyboard.release(XK_space);
    keyboard.release(XK_Alt_L);
    keyboard.release(XK_Control_L);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ups == 1; }, 3000));
    EXPECT_EQ(other.presses(), 0);
    EXPECT_EQ(settings->settings(), before);
}

// Real presses of combinations the program must not take: nothing is stored and the row says why.
TEST_F(ShortcutsPageX11, RefusedCapturesLeaveTheShortcutAndSayWhyOnTheRow) {
    QuickSettingsWindow* window = open(SettingsNavigationItem::shortcuts);
    ASSERT_TRUE(window);
    const AppSettings before = settings->settings();
    test::XTestKeyboard keyboard;
    const struct {
        const char* control;
        std::vector<KeySym> modifiers;
        KeySym key;
        QString message;
        const char* screenshot;
    } cases[] = {
        {"shortcutControl_lastTranscriptionHotkey",
         {XK_Control_L},
         XK_v,
         QStringLiteral("Ctrl + V は貼り付けに使うため設定できません"),
         "shortcuts-refused-paste"},
        {"shortcutControl_hotkey",
         {},
         XK_k,
         QStringLiteral("Ctrl・Alt・Super のいずれかと組み合わせてください"
                        "（F1〜F20 は単独でも使えます）"),
         "shortcuts-refused-bare"},
        {"shortcutControl_handsFreeHotkey",
         {XK_Control_L},
         XK_Print,
         QStringLiteral("このキーはショートカットに使えません"),
         "shortcuts-refused-unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenshot);
        ShortcutInputViewModel* model = startCapture(window, c.control);
        ASSERT_TRUE(model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->isCapturing(); }, 2000));
        for (const KeySym modifier : c.modifiers)
            keyboard.press(modifier);
        keyboard.tap(c.key);
        for (const KeySym modifier : c.modifiers)
            keyboard.release(modifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->refusalMessage().isEmpty(); }, 3000));
        EXPECT_EQ(model->refusalMessage(), c.message);
        QQuickItem* note = qobject_cast<QQuickItem*>(
            test::findNamed(named(window, c.control), QStringLiteral("refusedNote")));
        ASSERT_TRUE(note);
        EXPECT_TRUE(note->isVisible());
        keepScreenshot(*window, QString::fromLatin1(c.screenshot) + QStringLiteral("-light.png"));
        Appearance::shared().setForcedDark(true);
        keepScreenshot(*window, QString::fromLatin1(c.screenshot) + QStringLiteral("-dark.png"));
        Appearance::shared().setForcedDark(std::nullopt);
    }
    EXPECT_EQ(settings->settings(), before);
}

TEST_F(ShortcutsPageX11, APushToTalkHeldByTheWindowManagerIsReportedAtStartUp) {
    // Alt+Space, as an earlier version stored it: openbox keeps it for its window menu.
    settings->update([](AppSettings& s) {
        s.hotkeyKeyRaw = 49;
        s.hotkeyModifiersRaw = ModifierFlags::option;
    });
    auto& provider = GlobalHotkeyProvider::system();
    HotkeyManager pushToTalk(provider);
    HotkeyManager handsFree(provider);
    HotkeyManager pasteLast(provider);
    ShortcutFaultTracker tracker(pushToTalk, handsFree, pasteLast, *settings);
    QStringList messages;
    QObject::connect(&tracker, &ShortcutFaultTracker::notificationRequested,
                     [&](const QString&, const QString& message) { messages << message; });

    const AppSettings& s = settings->settings();
    pushToTalk.scheduleShortcut(s.hotkeyKeyRaw, s.hotkeyModifiersRaw, s.hotkeyTapCount);
    handsFree.scheduleShortcut(s.handsFreeHotkeyKeyRaw, s.handsFreeHotkeyModifiersRaw,
                               s.handsFreeHotkeyTapCount);
    pasteLast.scheduleShortcut(s.lastTranscriptionHotkeyKeyRaw,
                               s.lastTranscriptionHotkeyModifiersRaw,
                               s.lastTranscriptionHotkeyTapCount);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 3000));
    EXPECT_EQ(tracker.refusedFields(), QStringList{QStringLiteral("hotkey")});
    EXPECT_TRUE(messages.front().startsWith(QStringLiteral("「録音」（Alt + Space）")));
    EXPECT_TRUE(handsFree.registration()->isActive());

    // The page as the application class builds it, with the registration port.
    auto services = std::make_shared<SettingsPageServices>(*settings);
    services->setShortcutRegistrationPort(&tracker);
    controller = std::make_unique<SettingsWindowController>(*settings,
                                                            SettingsWindowFactory::quick(services));
    QuickSettingsWindow* window = open(SettingsNavigationItem::shortcuts);
    ASSERT_TRUE(window);
    QQuickItem* pushToTalkRow = named(window, "shortcutControl_hotkey");
    ASSERT_TRUE(pushToTalkRow);
    EXPECT_TRUE(test::findNamed(pushToTalkRow, QStringLiteral("refusedNote"))
                    ->property("visible")
                    .toBool());
    keepScreenshot(*window, QStringLiteral("shortcuts-refused.png"));
    controller.reset();
}

TEST_F(ShortcutsPageX11, SoundPageScreenshots) {
    // A microphone list, and a test that could not start, to show the reason under the row.
    auto services = std::make_shared<SettingsPageServices>(*settings);
    auto microphone = std::make_shared<test::FakeMicrophonePort>();
    microphone->setDevices(std::vector<AudioInputDevice>{
        {QStringLiteral("default"), QStringLiteral("Built-in Audio Analog Stereo"), true},
        {QStringLiteral("alsa_input.usb"), QStringLiteral("USB Microphone"), false}});
    services->setMicrophonePort(microphone.get());
    controller = std::make_unique<SettingsWindowController>(*settings,
                                                            SettingsWindowFactory::quick(services));
    QuickSettingsWindow* window = open(SettingsNavigationItem::sound);
    ASSERT_TRUE(window);
    EXPECT_TRUE(named(window, "soundFeedbackSection"));
    keepScreenshot(*window, QStringLiteral("sound-light.png"));
    microphone->setFailure(
        QStringLiteral("オーディオ入力を開始できません: 入力デバイスがありません"));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* failure = named(window, "microphoneTestFailure");
        return failure && failure->isVisible();
    }));
    keepScreenshot(*window, QStringLiteral("sound-test-refused-light.png"));
    Appearance::shared().setForcedDark(true);
    keepScreenshot(*window, QStringLiteral("sound-test-refused-dark.png"));
    microphone->setFailure(QString());
    keepScreenshot(*window, QStringLiteral("sound-dark.png"));
    controller.reset();
}

} // namespace
