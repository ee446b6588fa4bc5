// The pill's window controller without a display: window creation and placement, forwarding to
// the model, levels from other threads, the listener calls and the context menus.
#include "views/FloatingPillWindowController.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"
#include "views/FakeScreens.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace quillory;

namespace {

// One screen with a 1440 × 900 frame and a second rectangle from y 25 to 830. The default
// placement expected below, a pill at (670, 766) and a window at (490, 576), is worked out on this
// screen.
const ScreenDescription kLaptop =
    test::makeScreen(1, QStringLiteral("Built-in"), {0, 0, 1440, 900}, {0, 25, 1440, 805});

// Hears the pill's requests while it lives.
class PillListener : public QObject {
public:
    QStringList calls;
    // Each connection uses the listener as its context, so once the listener is destroyed, Qt
    // drops the connection and later signals reach nothing.
    void listenTo(FloatingPillWindowController& pill) {
        // Builds a slot that appends its own fixed name; each connection captures its own copy of
        // the string.
        const auto note = [this](const QString& call) { return [this, call] { calls << call; }; };
        using C = FloatingPillWindowController;
        connect(&pill, &C::startRecordingRequested, this, note(QStringLiteral("start")));
        connect(&pill, &C::stopRecordingRequested, this, note(QStringLiteral("stop")));
        connect(&pill, &C::cancelRecordingRequested, this, note(QStringLiteral("cancel")));
        connect(&pill, &C::historyRequested, this, note(QStringLiteral("history")));
        connect(&pill, &C::pasteLastTranscriptionRequested, this, note(QStringLiteral("paste")));
        connect(&pill, &C::settingsRequested, this, note(QStringLiteral("settings")));
        connect(&pill, &C::quitRequested, this, note(QStringLiteral("quit")));
    }
};

// Fixture with one laptop screen that serves as both the screen list and the main screen, and a
// cursor at (300, 300) on it. Controllers read `hasEntry` through a callback each time they ask,
// so a test can change it between calls.
class FloatingPillWindowControllerTest : public ::testing::Test {
protected:
    FloatingPillWindowControllerTest() {
        screens->screenList = {kLaptop};
        screens->main = kLaptop;
        screens->cursor = {300, 300};
    }
    // The callback captures `this`, so a controller made here must not outlive the fixture.
    std::unique_ptr<FloatingPillWindowController> makeController() {
        auto controller =
            std::make_unique<FloatingPillWindowController>(screens, [this] { return hasEntry; });
        listener->listenTo(*controller);
        return controller;
    }
    // Lists menu titles in order, with separators shown as a dash, so a whole menu compares as one
    // list.
    static QStringList titles(QMenu& menu) {
        QStringList list;
        for (QAction* a : menu.actions())
            list << (a->isSeparator() ? QStringLiteral("—") : a->text());
        return list;
    }

    // Declared first, so it is constructed before any controller a test makes and destroyed after
    // the other members.
    test::VirtualScheduler scheduler;
    std::shared_ptr<test::FakeScreenEnvironment> screens =
        std::make_shared<test::FakeScreenEnvironment>();
    // Held through a shared pointer so a test can destroy the listener partway through.
    std::shared_ptr<PillListener> listener = std::make_shared<PillListener>();
    bool hasEntry = false;
};

} // namespace

// The 460 × 214 window shares the pill's horizontal centre and bottom. Centre 670+50 = 720, minus
// half of 460, gives x 490; bottom 766+24 = 790, minus 214, gives y 576. The frame is not clamped
// to any screen: a pill at 1340 gives x 1160.
TEST(FloatingPillWindowFrame, WindowSharesThePillsCentreAndBottom) {
    const QSizeF window{460, 214};
    EXPECT_EQ(FloatingPillWindowController::windowFrameAround({670, 766, 100, 24}, window),
              QRect(490, 576, 460, 214));
    // A pill pushed against the right edge: the window reaches 180 beyond it.
    EXPECT_EQ(FloatingPillWindowController::windowFrameAround({1340, 766, 100, 24}, window),
              QRect(1160, 576, 460, 214));
}

// show creates one focusless, always-on-top, frameless window at the frame worked out above,
// holding the 460 × 214 pill view, and starts position monitoring. A second show reuses the window
// and logs that it already exists. hide drops the window and stops monitoring, and a second hide
// with no window is allowed.
TEST_F(FloatingPillWindowControllerTest, ShowCreatesOneWindowAboveTheBottomOfTheScreen) {
    auto controller = makeController();
    EXPECT_EQ(controller->window(), nullptr);
    test::LogCapture logs;
    controller->show();
    ASSERT_TRUE(controller->window());
    EXPECT_EQ(controller->window()->geometry(), QRect(490, 576, 460, 214));
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(controller->window()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(controller->window()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(controller->window()->flags().testFlag(Qt::FramelessWindowHint));
    ASSERT_TRUE(controller->pillView());
    EXPECT_EQ(controller->pillView()->size(), QSizeF(460, 214));
    EXPECT_EQ(controller->window()->opacity(), 0.0);
    // The window starts fully transparent and reaches opacity 1 only once pending scheduled work
    // runs.
    scheduler.runPending();
    EXPECT_EQ(controller->window()->opacity(), 1.0);
    EXPECT_TRUE(controller->positionTracker().isMonitoring());

    FloatingPillWindow* first = controller->window();
    controller->show();
    EXPECT_EQ(controller->window(), first);
    // Only UI-category Debug messages with the pill prefix are compared, in order: creation,
    // shown, already exists.
    EXPECT_EQ(logs.messages(QStringLiteral("UI"), LogLevel::Debug)
                  .filter(QStringLiteral("FloatingPill:")),
              QStringList({QStringLiteral("FloatingPill: ウィンドウを作成します"),
                           QStringLiteral("FloatingPill: ウィンドウ表示完了"),
                           QStringLiteral("FloatingPill: ウィンドウは既に存在します")}));

    controller->hide();
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_FALSE(controller->positionTracker().isMonitoring());
    controller->hide();
}

// With no screens and no main screen, show creates nothing. It logs two errors in order: the
// tracker's missing current screen with a fallback to the primary, then no screen found.
TEST_F(FloatingPillWindowControllerTest, WithoutAnyScreenNothingIsShown) {
    screens->screenList.clear();
    screens->main = std::nullopt;
    auto controller = makeController();
    test::LogCapture logs;
    controller->show();
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(
        logs.messages(QStringLiteral("UI"), LogLevel::Error),
        QStringList(
            {QStringLiteral(
                 "FloatingPill: positionTracker.currentScreen がnull、プライマリスクリーンを使用"),
             QStringLiteral("FloatingPill: スクリーンが見つかりません")}));
}

TEST_F(FloatingPillWindowControllerTest, AMovedWindowComesBackThereAfterHideAndShow) {
    auto controller = makeController();
    controller->show();
    // The offscreen platform reports no moves of its own: announce the move as the window
    // system would.
    controller->window()->setPosition(200, 300);
    // The xChanged emission starts a drag cooldown. After hide and show, the window returns at
    // (200, 300) instead of the default place, and the model keeps its state. The cooldown is over
    // within 0.5 s of virtual time.
    emit controller->window()->xChanged(200);
    EXPECT_TRUE(controller->viewModel().isDragCooldown());
    controller->hide();
    controller->viewModel().setState(FloatingPillState::recording());
    controller->show();
    EXPECT_EQ(controller->window()->geometry(), QRect(200, 300, 460, 214));
    EXPECT_EQ(controller->viewModel().state(), FloatingPillState::recording());
    scheduler.advanceSeconds(0.5);
    EXPECT_FALSE(controller->viewModel().isDragCooldown());
}

// The X server has gone: whatever the pill is told and whatever its own steps and pointer polls
// would do, its window stays as it stood; the model still follows.
TEST_F(FloatingPillWindowControllerTest, AfterTheDisplayIsAbandonedTheWindowStaysAsItStood) {
    const ScreenDescription external = test::makeScreen(
        2, QStringLiteral("External"), {1440, 0, 1920, 1080}, {1440, 0, 1920, 1080});
    screens->screenList = {kLaptop, external};
    auto controller = makeController();
    controller->show(); // its fade-in step still to come
    FloatingPillWindow* window = controller->window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(controller->positionTracker().isMonitoring());

    // After abandonDisplay, monitoring stops. The later hide, show, state change and one second of
    // steps all leave the same window visible, still at opacity 0 because its fade-in never ran,
    // and the tracker stays on the laptop screen.
    controller->abandonDisplay();
    EXPECT_FALSE(controller->positionTracker().isMonitoring());
    screens->cursor = {2000, 500}; // a poll would take the pill to the external screen
    controller->hide();
    controller->show();
    controller->setState(FloatingPillState::processing());
    scheduler.advanceSeconds(1.0);
    EXPECT_EQ(controller->window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->opacity(), 0.0);
    EXPECT_EQ(controller->positionTracker().currentScreen()->id, kLaptop.id);
    EXPECT_EQ(controller->viewModel().state(), FloatingPillState::processing());
}

TEST_F(FloatingPillWindowControllerTest, StateForwardingAndTheLevelHistory) {
    auto controller = makeController();
    FloatingPillViewModel& model = controller->viewModel();
    test::LogCapture logs;
    controller->setState(FloatingPillState::recording());
    controller->updateAudioLevel(0.5f);
    EXPECT_EQ(model.audioLevelHistory().last(), 0.5f);
    controller->setLoading(0.456, QStringLiteral("モデルを読み込み中..."));
    EXPECT_EQ(model.state(),
              FloatingPillState::loading(0.456, QStringLiteral("モデルを読み込み中...")));
    EXPECT_EQ(model.audioLevelHistory().last(), 0.5f);
    controller->setState(FloatingPillState::processing());
    EXPECT_EQ(model.audioLevelHistory(), QList<float>(8, 0.0f));
    EXPECT_EQ(model.audioLevel(), 0.0f);
    controller->setLoading(NAN, QStringLiteral("x"));
    controller->setDemoMode(true);
    EXPECT_TRUE(model.demoMode());

    const QStringList debug = logs.messages(QStringLiteral("UI"), LogLevel::Debug);
    EXPECT_TRUE(
        debug.contains(QStringLiteral("FloatingPillWindowController: 状態変更 → recording")));
    EXPECT_TRUE(debug.contains(
        QStringLiteral("FloatingPillWindowController: 読み込み中 → 45% - モデルを読み込み中...")));
    EXPECT_TRUE(
        debug.contains(QStringLiteral("FloatingPillWindowController: 読み込み中 → 0% - x")));
    EXPECT_TRUE(
        debug.filter(QStringLiteral("FloatingPillWindowController: デモモード → ")).size() == 1);

    // A blocked message sets the blocked state. Recognized and streaming text reach the model, and
    // the end of a stream takes effect within 0.5 s of virtual time.
    controller->showBlockedMessage(QStringLiteral("r"), 2.0);
    EXPECT_TRUE(model.state().is(FloatingPillState::Kind::Blocked));
    controller->updateRecognizedText(QStringLiteral("t"));
    EXPECT_EQ(model.recognizedText(), QStringLiteral("t"));
    controller->startStreamingText();
    controller->updateStreamingText(QStringLiteral("s"));
    EXPECT_EQ(model.streamingText(), QStringLiteral("s"));
    controller->endStreamingText();
    scheduler.advanceSeconds(0.5);
    EXPECT_FALSE(model.isShowingStreamingText());
}

TEST_F(FloatingPillWindowControllerTest, LevelsFromAnotherThreadArriveInOrder) {
    auto controller = makeController();
    // Levels are sent from a plain thread with no event loop. They reach the model only as the
    // scheduler runs, and they arrive in order.
    std::thread audio([&] {
        for (int i = 1; i <= 100; ++i)
            controller->updateAudioLevel(static_cast<float>(i));
    });
    audio.join();
    // runUntil returns true once the last value, 100, has arrived. The eight-entry history then
    // holds the last eight values, 93 through 100.
    EXPECT_TRUE(scheduler.runUntil([&] { return controller->viewModel().audioLevel() == 100.0f; }));
    EXPECT_EQ(controller->viewModel().audioLevelHistory(),
              QList<float>({93, 94, 95, 96, 97, 98, 99, 100}));
}

TEST_F(FloatingPillWindowControllerTest, PillClicksReachTheDelegateWhileItLives) {
    auto controller = makeController();
    FloatingPillViewModel& model = controller->viewModel();
    // While the listener lives, a tap in idle and the model's stop and cancel calls each become
    // one controller signal, in order.
    model.handleTap();
    model.stopRecording();
    model.cancelRecording();
    EXPECT_EQ(listener->calls, QStringList({QStringLiteral("start"), QStringLiteral("stop"),
                                            QStringLiteral("cancel")}));
    // With the listener destroyed, a further tap and quitClicked reach no one and must not touch
    // it.
    listener.reset();
    model.handleTap();
    controller->quitClicked();
}

// The menu lists paste with its shortcut, history, a separator, settings, a separator and quit.
// Paste is enabled only while the callback returns true, and a newly made menu reflects the
// change.
TEST_F(FloatingPillWindowControllerTest, ContextMenuItemsAndThePasteItemFollowTheHistory) {
    auto controller = makeController();
    auto menu = controller->makeContextMenu();
    EXPECT_EQ(titles(*menu),
              QStringList({QStringLiteral("最後の文字起こしを貼り付け\tCtrl + Super + V"),
                           QStringLiteral("履歴を表示..."), QStringLiteral("—"),
                           QStringLiteral("設定...\tSuper + ,"), QStringLiteral("—"),
                           QStringLiteral("Quilloryを終了\tSuper + Q")}));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    hasEntry = true;
    menu = controller->makeContextMenu();
    EXPECT_TRUE(menu->actions()[0]->isEnabled());

    // Indices 2 and 4 are the separators, so they are skipped.
    for (int index : {0, 1, 3, 5})
        menu->actions()[index]->trigger();
    EXPECT_EQ(listener->calls, QStringList({QStringLiteral("paste"), QStringLiteral("history"),
                                            QStringLiteral("settings"), QStringLiteral("quit")}));

    // The keys shown beside the entries choose them while the menu is open.
    listener->calls.clear();
    // Key presses go straight to the menu with the modifiers shown in the titles, Super being Qt's
    // Meta modifier, and choose paste, settings and quit in turn.
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_V, Qt::ControlModifier | Qt::MetaModifier},
          std::pair{Qt::Key_Comma, Qt::KeyboardModifiers(Qt::MetaModifier)},
          std::pair{Qt::Key_Q, Qt::KeyboardModifiers(Qt::MetaModifier)}}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(menu.get(), &press);
    }
    EXPECT_EQ(listener->calls, QStringList({QStringLiteral("paste"), QStringLiteral("settings"),
                                            QStringLiteral("quit")}));
}

// The menu opened on the pill stays open while the paste-last shortcut changes (a capture on the
// shortcuts page, a grab refused by another program): its paste entry names the shortcut then in
// force, and only that shortcut's key chooses it.
TEST_F(FloatingPillWindowControllerTest, AnOpenMenuFollowsThePasteLastShortcut) {
    // A history entry exists, so the paste entry is enabled and its key can choose it.
    hasEntry = true;
    auto controller = makeController();
    controller->show();
    controller->showContextMenu();
    // The menu is found as the application's active popup. The QPointer becomes null once the menu
    // is destroyed, which the last step checks.
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    const auto entry = [&] { return menu->actions().value(0)->text(); };
    // Whether a press of the combination chooses the entry.
    const auto chooses = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        listener->calls.clear();
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(menu.data(), &press);
        return listener->calls == QStringList{QStringLiteral("paste")};
    };
    const QString title = QStringLiteral("最後の文字起こしを貼り付け");
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    const Qt::KeyboardModifiers ctrlSuper = Qt::ControlModifier | Qt::MetaModifier;
    EXPECT_EQ(entry(), title + QStringLiteral("\tCtrl + Super + V"));

    controller->setPasteLastShortcut(40, 0xC0000, 2); // Ctrl+Alt+K twice
    EXPECT_EQ(entry(), title + QStringLiteral("\tCtrl + Alt + K ×2"));
    // Once the shortcut changes, the old combination no longer chooses the entry.
    EXPECT_FALSE(chooses(Qt::Key_V, ctrlSuper));
    EXPECT_FALSE(chooses(Qt::Key_K, ctrlAlt)); // one press of a double tap pastes nothing

    controller->setPasteLastShortcut(40, 0xC0000, 1);
    // While the shortcut is marked as not working, the entry loses its key text and its key
    // chooses nothing. Marking it working brings both back.
    controller->setPasteLastShortcutWorks(false);
    EXPECT_EQ(entry(), title);
    EXPECT_FALSE(chooses(Qt::Key_K, ctrlAlt));
    controller->setPasteLastShortcutWorks(true);
    EXPECT_EQ(entry(), title + QStringLiteral("\tCtrl + Alt + K"));
    controller->setPasteLastShortcut(0, 0, 1); // none
    EXPECT_EQ(entry(), title);
    EXPECT_FALSE(chooses(Qt::Key_K, ctrlAlt));

    // Setting the shortcut again restores the text, and the menu has stayed open through every
    // change.
    controller->setPasteLastShortcut(40, 0xC0000, 1);
    EXPECT_EQ(entry(), title + QStringLiteral("\tCtrl + Alt + K"));
    ASSERT_TRUE(menu->isVisible());
    EXPECT_TRUE(chooses(Qt::Key_K, ctrlAlt));

    // A menu closed with the pill is left alone.
    controller->hide();
    // Hiding the pill destroys the open menu, so the guarded pointer is null.
    EXPECT_TRUE(menu.isNull());
    // This later change finds no menu to update.
    controller->setPasteLastShortcut(9, 0xC0000, 1);
}
