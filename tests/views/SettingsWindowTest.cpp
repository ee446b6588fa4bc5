// The settings window shell: the navigation items, the sidebar's colours and badge, the window
// controller's states with a fake window, its centring, and page switching in SettingsView.
#include "common/AppInfo.h"
#include "models/SettingsManager.h"
#include "support/FakeGlobalHotkeyProvider.h"
#include "support/FakeKeyEventMonitorProvider.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"
#include "views/FakeScreens.h"
#include "views/QmlTestSupport.h"
#include "views/QuickSettingsWindow.h"
#include "views/SettingsNavigationItem.h"
#include "views/SettingsPageServices.h"
#include "views/SettingsSidebarViewModel.h"
#include "views/SettingsWindowController.h"
#include "views/ShortcutCaptureManager.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace quillory;

namespace {

class FakeSettingsWindow : public SettingsWindow {
public:
    explicit FakeSettingsWindow(SettingsNavigationItem page, QStringList* events)
        : page(page)
        , events_(events) {}
    // Recording destruction shows when the controller actually lets the window go, which happens
    // on a later scheduler turn rather than at close.
    ~FakeSettingsWindow() override { *events_ << QStringLiteral("destroyed ") + page.key(); }

    void setFrame(const QRect& f) override { frame_ = f; }
    QRect frame() const override { return frame_; }
    // Only records the call and leaves the frame unchanged, so a test knows the window centred
    // itself by finding "center" in the events.
    void center() override { *events_ << QStringLiteral("center"); }
    void makeKeyAndOrderFront() override { *events_ << QStringLiteral("front ") + page.key(); }
    // Records the close, then notifies the owner through onClose, as a real window closing would.
    void close() override {
        *events_ << QStringLiteral("close ") + page.key();
        if (onClose)
            onClose();
    }
    void setShowsInTaskbar(bool shows) override { showsInTaskbar = shows; }
    // The user's click on the close button.
    void closeByUser() { close(); }
    // The user's choice of another sidebar item.
    void choosePage() {
        // Each of these helpers plays a user action by firing the matching callback, so tests can
        // reach controller paths that only a real window would trigger.
        if (onPageLeft)
            onPageLeft();
    }
    // The user minimises the window.
    void minimise() {
        if (onHidden)
            onHidden();
    }
    // The user clicks into another program's window.
    void loseFocus() {
        if (onFocusLost)
            onFocusLost();
    }

    SettingsNavigationItem page;
    std::optional<bool> showsInTaskbar; // none until the controller decides

private:
    // Points into the factory's list and is not owned, so the factory must outlive every window it
    // made. The fixture's destructor drains pending drops for that reason.
    QStringList* events_;
    QRect frame_;
};

// Creates only FakeSettingsWindow, which is what makes the static_cast in the fixture valid.
class FakeSettingsWindowFactory : public SettingsWindowFactory {
public:
    QStringList events;
    std::unique_ptr<SettingsWindow> create(SettingsNavigationItem item, SettingsManager&) override {
        events << QStringLiteral("create ") + item.key();
        return std::make_unique<FakeSettingsWindow>(item, &events);
    }
};

// The left screen is 1440 by 900 with a visible frame 25 down and 805 tall; the right screen
// starts at x 1440 and its visible frame is the whole 1920 by 1080.
const ScreenDescription kLeft =
    test::makeScreen(1, QStringLiteral("Left"), {0, 0, 1440, 900}, {0, 25, 1440, 805});
const ScreenDescription kRight =
    test::makeScreen(2, QStringLiteral("Right"), {1440, 0, 1920, 1080}, {1440, 0, 1920, 1080});

// A capture manager on fake keys; while it lives it is the shared one, whose captures the
// settings window ends.
struct SharedCapture {
    // keys and hotkeys are declared before manager, so they are built before manager receives
    // them. Registering as the shared manager lets the settings window end its captures, and the
    // destructor unregisters it so no dangling pointer stays shared.
    explicit SharedCapture(Scheduler& scheduler)
        : manager(scheduler, keys, hotkeys) {
        ShortcutCaptureManager::setShared(&manager);
    }
    ~SharedCapture() { ShortcutCaptureManager::setShared(nullptr); }

    test::FakeKeyEventMonitorProvider keys;
    test::FakeGlobalHotkeyProvider hotkeys;
    ShortcutCaptureManager manager;
};

class SettingsWindowControllerTest : public ::testing::Test {
protected:
    // Both screens are present, the left one is main, and the pointer at 100,100 lies on the left
    // screen, so windows land on the left screen's visible frame unless a test changes this.
    SettingsWindowControllerTest() {
        screens->screenList = {kLeft, kRight};
        screens->main = kLeft;
        screens->cursor = {100, 100};
    }
    // Windows dropped on a later turn go while their factory still lives.
    ~SettingsWindowControllerTest() override { scheduler.runPending(); }
    // Yields null when no window is open, since the cast of a null pointer stays null.
    FakeSettingsWindow* window() const {
        return static_cast<FakeSettingsWindow*>(controller.window());
    }

    // Everything the controller is built from is declared before it, so the controller is
    // constructed last and destroyed first. The fixture keeps its own shared pointers to read the
    // factory's events and change the screens.
    test::VirtualScheduler scheduler;
    SettingsManager settingsManager;
    std::shared_ptr<FakeSettingsWindowFactory> factory =
        std::make_shared<FakeSettingsWindowFactory>();
    std::shared_ptr<test::FakeScreenEnvironment> screens =
        std::make_shared<test::FakeScreenEnvironment>();
    SettingsWindowController controller{settingsManager, factory, screens};
};

} // namespace

// The table lists the pages in sidebar order. rawValue and id both equal the localized title,
// fromRawValue maps that title back to the item, and the sidebar model exposes key and title in
// the same order.
TEST(SettingsNavigationItem, TableOfPages) {
    struct Row {
        SettingsNavigationItem item;
        const char* key;
        const char* title;
        const char* icon;
        bool settingsManager;
    };
    const Row rows[] = {
        {SettingsNavigationItem::about, "about", "Quilloryとは", "info.circle", false},
        {SettingsNavigationItem::settings, "settings", "設定", "gear", true},
        {SettingsNavigationItem::sound, "sound", "サウンド", "speaker.wave.2", true},
        {SettingsNavigationItem::shortcuts, "shortcuts", "ショートカット", "command", true},
        {SettingsNavigationItem::dictionary, "dictionary", "辞書", "text.book.closed", false},
        {SettingsNavigationItem::replacement, "replacement", "置換", "arrow.right.arrow.left",
         false},
        {SettingsNavigationItem::customInstructions, "customInstructions", "カスタム指示",
         "doc.text", false},
        {SettingsNavigationItem::history, "history", "履歴", "clock", true},
    };
    const auto& all = SettingsNavigationItem::allCases();
    // Guarantees the index never runs past the table or the exposed list inside the loop.
    ASSERT_EQ(all.size(), std::size(rows));
    const QVariantList exposed = SettingsSidebarViewModel::items();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.key);
        EXPECT_EQ(all[i], row.item);
        EXPECT_EQ(row.item.rawValue(), QString::fromUtf8(row.title));
        EXPECT_EQ(row.item.id(), QString::fromUtf8(row.title));
        EXPECT_EQ(row.item.icon(), QString::fromLatin1(row.icon));
        EXPECT_EQ(row.item.receivesSettingsManager(), row.settingsManager);
        EXPECT_EQ(SettingsNavigationItem::fromRawValue(QString::fromUtf8(row.title)), row.item);
        const QVariantMap map = exposed[static_cast<qsizetype>(i)].toMap();
        EXPECT_EQ(map.value(QStringLiteral("key")).toString(), QString::fromLatin1(row.key));
        EXPECT_EQ(map.value(QStringLiteral("title")).toString(), QString::fromUtf8(row.title));
    }
    // Added spaces, other letter case, the empty string, an English name and the key "about" are
    // all rejected: only the exact title is accepted.
    for (const char* text :
         {"履歴 ", " 設定", "quilloryとは", "QUILLORYとは", "", "History", "about"})
        EXPECT_FALSE(SettingsNavigationItem::fromRawValue(QString::fromUtf8(text))) << text;
}

// Selection wins over hover in both appearances, hover alone gives the tile fill, and neither
// gives full transparency. The 8-bit rgba comparison tolerates float rounding finer than one step.
TEST(SettingsSidebarViewModel, RowFillSelectedOverHoveredOverClear) {
    struct Case {
        bool selected, hovered, dark;
        QColor fill;
    };
    const QColor primary20 = QColor::fromRgbF(0.231f, 0.51f, 0.965f, 0.2f);
    const Case cases[] = {
        {true, false, false, QColor::fromRgbF(0.922f, 0.961f, 1.0f)},
        {true, true, false, QColor::fromRgbF(0.922f, 0.961f, 1.0f)},
        {true, false, true, primary20},
        {true, true, true, primary20},
        {false, true, false, QColor::fromRgbF(0.953f, 0.957f, 0.965f)},
        {false, true, true, QColor::fromRgbF(1, 1, 1, 0.05f)},
        {false, false, false, QColor::fromRgbF(0, 0, 0, 0)},
        {false, false, true, QColor::fromRgbF(0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsSidebarViewModel::rowBackground(c.selected, c.hovered, c.dark).rgba(),
                  c.fill.rgba())
            << c.selected << c.hovered << c.dark;
    }
    EXPECT_EQ(SettingsSidebarViewModel::sidebarBackground(false).rgba(),
              QColor::fromRgbF(0.973f, 0.98f, 0.988f).rgba());
    EXPECT_EQ(SettingsSidebarViewModel::sidebarBackground(true).rgba(),
              QColor::fromRgbF(0.11f, 0.11f, 0.118f).rgba());
    // The badge background is almost transparent in the dark appearance and half transparent in
    // the light one.
    EXPECT_NEAR(SettingsSidebarViewModel::badgeBackground(true).alphaF(), 0.025, 0.005);
    EXPECT_NEAR(SettingsSidebarViewModel::badgeBackground(false).alphaF(), 0.5, 0.005);
}

TEST(SettingsSidebarViewModel, VersionBadge) {
    EXPECT_EQ(SettingsSidebarViewModel::versionBadgeText(), u'v' + AppInfo::version());
    // An empty version variant falls back to 1.0.0, and the badge prefixes it with "v".
    EXPECT_EQ(SettingsSidebarViewModel::versionBadgeText(AppInfo::versionFrom(QVariant())),
              QStringLiteral("v1.0.0"));
}

TEST(SettingsWindowCentring, DefaultSizeCentredOnTheVisibleFrame) {
    // Worked numbers: x = 0 + (1440 - 980) / 2 = 230, y = 25 + (805 - 720) / 2 = 67.5, which
    // becomes 67. The right screen gives 1440 + 470 = 1910 and (1080 - 720) / 2 = 180. The size is
    // always 980 by 720.
    EXPECT_EQ(SettingsWindowController::centredFrame({0, 25, 1440, 805}), QRect(230, 67, 980, 720));
    EXPECT_EQ(SettingsWindowController::centredFrame({1440, 0, 1920, 1080}),
              QRect(1910, 180, 980, 720));
    // A visible frame smaller than the window: the window reaches beyond it on both sides.
    EXPECT_EQ(SettingsWindowController::centredFrame({0, 0, 800, 600}), QRect(-90, -60, 980, 720));
}

// The pointer lies on the left screen, so the controller places the window itself, and "center"
// never appears: only the creation, then bringing it forward.
TEST_F(SettingsWindowControllerTest, FirstOpenIsOnTheInformationPageCentredUnderThePointer) {
    test::LogCapture logs;
    controller.show();
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->page, SettingsNavigationItem::about);
    EXPECT_EQ(window()->frame(), QRect(230, 67, 980, 720));
    EXPECT_EQ(factory->events,
              QStringList({QStringLiteral("create about"), QStringLiteral("front about")}));
    EXPECT_TRUE(logs.contains(QStringLiteral("Settings"), LogLevel::Info,
                              QStringLiteral("設定ウィンドウを作成")));
    EXPECT_TRUE(
        logs.contains(QStringLiteral("Settings"), LogLevel::Debug,
                      QStringLiteral("設定ウィンドウを画面中央に配置: x=230, y=67, size=980x720")));
}

// Cursor at 2000,500 is on the right screen and wins over the left main screen. A cursor off every
// screen uses the main screen, here the right one. With no main screen the window lands on the
// left screen's frame, and with no screens at all the window centres itself.
TEST_F(SettingsWindowControllerTest, ScreenChoiceFollowsThePointerThenTheMainScreen) {
    struct Case {
        QPointF cursor;
        std::optional<ScreenDescription> main;
        QList<ScreenDescription> list;
        std::optional<QRect> frame; // none: the window centres itself
    };
    const Case cases[] = {
        {{2000, 500}, kLeft, {kLeft, kRight}, QRect(1910, 180, 980, 720)},
        {{-500, -500}, kRight, {kLeft, kRight}, QRect(1910, 180, 980, 720)},
        {{-500, -500}, std::nullopt, {kLeft, kRight}, QRect(230, 67, 980, 720)},
        {{-500, -500}, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        screens->cursor = c.cursor;
        screens->main = c.main;
        screens->screenList = c.list;
        factory->events.clear();
        controller.show();
        ASSERT_TRUE(window());
        if (c.frame) {
            EXPECT_EQ(window()->frame(), *c.frame);
        } else {
            EXPECT_TRUE(factory->events.contains(QStringLiteral("center")));
        }
        // Closing and draining the scheduler drops the window, so the next iteration's show
        // creates and places a fresh one instead of bringing this one forward unchanged.
        controller.close();
        scheduler.runPending();
    }
}

// A repeat show without a page neither recreates nor re-centres: the frame the user set survives
// and the only event is bringing the window forward.
TEST_F(SettingsWindowControllerTest, SecondOpenBringsTheSameWindowForward) {
    controller.show();
    FakeSettingsWindow* first = window();
    first->setFrame({5, 6, 1000, 700}); // moved and resized by the user
    factory->events.clear();
    test::LogCapture logs;
    controller.show();
    EXPECT_EQ(window(), first);
    EXPECT_EQ(first->frame(), QRect(5, 6, 1000, 700));
    EXPECT_EQ(factory->events, QStringList{QStringLiteral("front about")});
    EXPECT_TRUE(logs.contains(QStringLiteral("Settings"), LogLevel::Debug,
                              QStringLiteral("既存の設定ウィンドウを前面に表示")));
}

// Naming a page always closes and recreates the window, even for the page already shown, and the
// new window is centred again. The old window is destroyed only once pending work runs, after the
// new one is in front.
TEST_F(SettingsWindowControllerTest, PageRequestAlwaysRebuildsTheWindow) {
    controller.show(SettingsNavigationItem::history);
    EXPECT_EQ(window()->page, SettingsNavigationItem::history);
    window()->setFrame({5, 6, 1000, 700});
    factory->events.clear();
    test::LogCapture logs;
    controller.show(SettingsNavigationItem::history);
    EXPECT_EQ(window()->page, SettingsNavigationItem::history);
    EXPECT_EQ(window()->frame(), QRect(230, 67, 980, 720));
    scheduler.runPending();
    EXPECT_EQ(factory->events,
              QStringList({QStringLiteral("close history"), QStringLiteral("create history"),
                           QStringLiteral("front history"), QStringLiteral("destroyed history")}));
    EXPECT_TRUE(logs.contains(QStringLiteral("Settings"), LogLevel::Info,
                              QStringLiteral("設定ウィンドウを再作成してページ 履歴 を表示")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Settings"), LogLevel::Debug,
                              QStringLiteral("設定ウィンドウを閉じます")));
}

// The taskbar setting applies to the open window at once, carries over to a rebuilt window, and is
// remembered while no window is open.
TEST_F(SettingsWindowControllerTest, TaskbarEntryFollowsTheSettingOnEveryWindow) {
    controller.show();
    EXPECT_EQ(window()->showsInTaskbar, true);
    controller.setShowsInTaskbar(false); // changed while the window is open
    EXPECT_EQ(window()->showsInTaskbar, false);
    controller.show(SettingsNavigationItem::history); // a rebuilt window keeps it
    EXPECT_EQ(window()->showsInTaskbar, false);
    controller.close();
    scheduler.runPending();
    controller.setShowsInTaskbar(true); // changed with no window open
    controller.show();
    EXPECT_EQ(window()->showsInTaskbar, true);
}

TEST_F(SettingsWindowControllerTest, UserCloseClearsTheWindowAndTheNextOpenStartsOnAbout) {
    controller.show(SettingsNavigationItem::sound);
    test::LogCapture logs;
    // The close reaches the controller through onClose, which clears its window at once, while the
    // destruction itself waits for the scheduler.
    window()->closeByUser();
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_TRUE(logs.contains(QStringLiteral("Settings"), LogLevel::Debug,
                              QStringLiteral("設定ウィンドウが閉じられました")));
    scheduler.runPending();
    EXPECT_TRUE(factory->events.contains(QStringLiteral("destroyed sound")));
    // After a user close the next plain open starts on about, not on the last page shown.
    controller.show();
    EXPECT_EQ(window()->page, SettingsNavigationItem::about);
    controller.close();
    EXPECT_EQ(controller.window(), nullptr);
    controller.close(); // nothing open: only the log line
}

// Closing the window (its close button, Alt+F4, a rebuild on another page), hiding it, leaving
// the page or the focus going elsewhere ends a capture begun in it: the capture releases every
// global shortcut while it runs, and would otherwise keep them released until its ten-second
// time-out, taking the keys typed into another page meanwhile.
TEST_F(SettingsWindowControllerTest, ClosingHidingOrLeavingThePageEndsACaptureBegunInIt) {
    SharedCapture capture(scheduler);
    // Each entry is one way of leaving the page. Every iteration first shows the shortcuts page,
    // so each way is tried on a window where the capture began.
    const struct {
        const char* name;
        std::function<void()> close;
    } closes[] = {
        {"by the user", [&] { window()->closeByUser(); }},
        {"for another page", [&] { controller.show(SettingsNavigationItem::history); }},
        {"another sidebar item", [&] { window()->choosePage(); }},
        {"minimised", [&] { window()->minimise(); }},
        {"the focus gone to another window", [&] { window()->loseFocus(); }},
    };
    for (const auto& c : closes) {
        SCOPED_TRACE(c.name);
        controller.show(SettingsNavigationItem::shortcuts);
        // Starting a capture suspends the global hotkeys; the assertion proves there is something
        // to undo before the window is left.
        const auto session = capture.manager.startCapturing(
            QStringLiteral("録音"), [](std::uint16_t, std::uint64_t, std::int64_t) {}, [] {});
        ASSERT_TRUE(capture.hotkeys.isSuspended());
        test::LogCapture logs;
        c.close();
        EXPECT_FALSE(capture.manager.isCapturing(session));
        EXPECT_FALSE(capture.hotkeys.isSuspended());
        EXPECT_TRUE(logs.contains(
            QStringLiteral("Settings"), LogLevel::Info,
            QStringLiteral(
                "ショートカットキャプチャを終了しました（設定画面から離れたため）: 録音")));
        // Leaves no window open, so the next iteration's show starts from a new one.
        controller.close();
    }
}

// Which moves of the focus end a capture, on the real window. A popup window the settings window
// owns is part of it: the focus moving there keeps the capture. Any other window, ours or another
// program's, takes the capture away, also when the focus leaves from that popup (the settings
// window itself then hears of no change of its own).
TEST_F(SettingsWindowControllerTest, OnlyTheFocusLeavingTheWindowAndItsPopupsEndsACapture) {
    SharedCapture capture(scheduler);
    // The real Qt Quick window is used because only it reports actual focus changes; the fake
    // windows would need a test to call loseFocus.
    SettingsWindowController real(settingsManager, SettingsWindowFactory::quick(), screens);
    real.show(SettingsNavigationItem::shortcuts);
    auto* window = dynamic_cast<QuickSettingsWindow*>(real.window());
    ASSERT_TRUE(window);
    QWindow popup;
    // Making the settings window the transient parent is what makes this popup count as part of
    // the settings window.
    popup.setTransientParent(window);
    popup.resize(120, 80);
    QWindow other;
    other.resize(200, 100);

    // The settings window is activated before each capture, since a capture begun while focus is
    // elsewhere would not show the focus rule.
    const auto begin = [&] {
        window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return capture.manager.startCapturing(
            QStringLiteral("録音"), [](std::uint16_t, std::uint64_t, std::int64_t) {}, [] {});
    };
    // Polls until the focus window is the target and returns whether that happened in time, so a
    // platform that refuses activation fails the assertion rather than the later checks.
    const auto focus = [](QWindow& target) {
        target.show();
        target.requestActivate();
        return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &target; });
    };

    auto session = begin();
    ASSERT_TRUE(focus(popup));
    // While the popup holds the focus the settings window still reports itself active, and the
    // capture keeps running.
    EXPECT_TRUE(window->isActive());
    EXPECT_TRUE(capture.manager.isCapturing(session));
    EXPECT_TRUE(capture.hotkeys.isSuspended());
    ASSERT_TRUE(focus(other));
    EXPECT_FALSE(capture.manager.isCapturing(session));
    EXPECT_FALSE(capture.hotkeys.isSuspended());

    // The second half begins with focus on the settings window itself, without the popup, and
    // checks that moving straight to another window also ends the capture.
    popup.hide();
    session = begin();
    ASSERT_TRUE(focus(other));
    EXPECT_FALSE(capture.manager.isCapturing(session));
    EXPECT_FALSE(capture.hotkeys.isSuspended());

    // Hides the extra window and closes the real settings window while the capture manager and
    // scheduler still exist.
    other.hide();
    real.close();
}

namespace {

// The view is created from SettingsView.qml with its initial page, settings manager and services.
// It is owned through the unique pointer and only visually parented to the window. Being declared
// after the window and engine, it is destroyed before them.
class SettingsViewTest : public ::testing::Test {
protected:
    void build(const QString& initialItem) {
        window.resize(980, 720);
        view.reset(qobject_cast<QQuickItem*>(
            qml.createFile(QStringLiteral("SettingsView.qml"),
                           {{QStringLiteral("initialItem"), initialItem},
                            {QStringLiteral("settingsManager"),
                             QVariant::fromValue<QObject*>(&settingsManager)},
                            {QStringLiteral("services"), QVariant::fromValue<QObject*>(&services)}})
                .release()));
        ASSERT_TRUE(view);
        // Gives a visual parent only; ownership stays with the unique pointer.
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(980, 720));
        window.show();
        // Layout and synthetic clicks need the window exposed first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Looks an item up by object name; yields null when no item has that name.
    QQuickItem* item(const QString& name) const {
        return qobject_cast<QQuickItem*>(test::findNamed(view.get(), name));
    }
    QQuickItem* currentPage() const { return view->property("currentPage").value<QQuickItem*>(); }
    // Clicks the centre of the row in scene coordinates, which equal window coordinates because
    // the view sits in the content item at the origin.
    void clickRow(const QString& key) {
        QQuickItem* row = item(QStringLiteral("row_") + key);
        ASSERT_TRUE(row);
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    }

    SettingsManager settingsManager;
    SettingsPageServices services{settingsManager};
    test::QmlTestEngine qml;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

} // namespace

TEST_F(SettingsViewTest, OpensOnTheInitialPageWithItsRowSelected) {
    build(QStringLiteral("history"));
    EXPECT_EQ(view->property("selectedItem").toString(), QStringLiteral("history"));
    EXPECT_TRUE(item(QStringLiteral("row_history"))->property("isSelected").toBool());
    EXPECT_FALSE(item(QStringLiteral("row_about"))->property("isSelected").toBool());
    QQuickItem* page = currentPage();
    ASSERT_TRUE(page);
    // Made once: a second page would fade out over the first and take its items with it.
    EXPECT_EQ(item(QStringLiteral("pageHost"))->childItems().size(), 1);
    EXPECT_EQ(test::findNamed(page, QStringLiteral("pageTitle"))->property("text").toString(),
              QStringLiteral("履歴"));
    EXPECT_EQ(page->property("settingsManager").value<QObject*>(), &settingsManager);
    EXPECT_EQ(page->property("services").value<QObject*>(), &services);
    // The sidebar width matches SettingsLayout's 200, and the separator beside it is 1 wide.
    EXPECT_EQ(item(QStringLiteral("sidebar"))->width(), 200);
    EXPECT_EQ(item(QStringLiteral("separator"))->width(), 1);
    EXPECT_EQ(item(QStringLiteral("versionText"))->property("text").toString(),
              u'v' + AppInfo::version());
}

TEST_F(SettingsViewTest, SwitchingPagesDestroysTheOldPageAndHandsOnItsServices) {
    build(QStringLiteral("about"));
    QPointer<QQuickItem> about = currentPage();
    ASSERT_TRUE(about);
    // The about page is not handed the settings manager, matching its row in the navigation table.
    EXPECT_EQ(about->property("settingsManager").value<QObject*>(), nullptr);

    struct Case {
        const char* key;
        bool receives;
    };
    // The cases follow the sidebar order and end back on about, so every row is clicked once, each
    // from a different page.
    const Case cases[] = {{"settings", true},     {"sound", true},
                          {"shortcuts", true},    {"dictionary", false},
                          {"replacement", false}, {"customInstructions", false},
                          {"history", true},      {"about", false}};
    QPointer<QQuickItem> previous = about;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        clickRow(QString::fromLatin1(c.key));
        EXPECT_EQ(view->property("selectedItem").toString(), QString::fromLatin1(c.key));
        QQuickItem* page = currentPage();
        ASSERT_TRUE(page);
        EXPECT_NE(page, previous.data());
        EXPECT_EQ(page->property("settingsManager").value<QObject*>() != nullptr, c.receives);
        EXPECT_EQ(page->property("services").value<QObject*>(), &services);
        // The old page goes after its transition, so the test waits up to two seconds for its
        // pointer to become null.
        EXPECT_TRUE(QTest::qWaitFor([&] { return previous.isNull(); }, 2000));
        previous = page;
        // Every page's title stands at the same place, 36 in from the page's top and left, so
        // it does not jump between pages.
        auto* title = qobject_cast<QQuickItem*>(test::findNamed(page, QStringLiteral("pageTitle")));
        ASSERT_TRUE(title);
        // The 36 here equals SettingsLayout's mainContentPadding.
        EXPECT_EQ(title->mapToItem(page, QPointF(0, 0)), QPointF(36, 36));
    }
    // The row of the page already shown changes nothing.
    QQuickItem* shown = currentPage();
    clickRow(QStringLiteral("about"));
    EXPECT_EQ(currentPage(), shown);
}

// At the minimum 960 by 500, the page host gets 960 - 200 sidebar - 1 separator = 759. The 12 by
// 12 grip sits at 944,484, which is 4 in from both the right and bottom edges.
TEST_F(SettingsViewTest, SmallestWindowLeavesThePage759PointsAndTheGripInTheCorner) {
    build(QStringLiteral("about"));
    view->setSize(QSizeF(960, 500));
    EXPECT_EQ(item(QStringLiteral("pageHost"))->width(), 759);
    QQuickItem* grip = item(QStringLiteral("resizeIndicator"));
    const QRectF inView = grip->mapRectToItem(view.get(), grip->boundingRect());
    EXPECT_EQ(inView, QRectF(944, 484, 12, 12));
    // The grip accepts no mouse buttons, so it only shows where to drag and never takes clicks.
    EXPECT_FALSE(grip->acceptedMouseButtons());
}
