// Where the pill window stands: default and remembered positions per screen, clamping, and the
// following of the pointer and of the window's moves.
#include "common/ScreenPositionTracker.h"
#include "common/GlobalCoordinates.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"
#include "views/FakeScreens.h"

#include <gtest/gtest.h>

using namespace quillory;
using quillory::test::FakeScreenEnvironment;
using quillory::test::FakeTrackedWindow;
using quillory::test::makeScreen;

namespace {

// The pill's size, used whenever a frame is calculated for the pill.
const QSizeF kPill{100, 24};

// A laptop screen with a top bar of 25 and a dock of 70 (visible bottom at y 830), and an
// external screen to its right.
const ScreenDescription kLaptop =
    makeScreen(1, QStringLiteral("Built-in"), {0, 0, 1440, 900}, {0, 25, 1440, 805});
// The external screen starts where the laptop ends at x 1440. Its visible frame is its whole
// frame, with no bar or dock.
const ScreenDescription kExternal =
    makeScreen(2, QStringLiteral("External"), {1440, 0, 1920, 1080}, {1440, 0, 1920, 1080});

// Both screens are present with the laptop as main and the pointer on it. A tracker picks its
// screen when built, so tests change the environment before building one.
class ScreenPositionTrackerTest : public ::testing::Test {
protected:
    ScreenPositionTrackerTest() {
        environment->screenList = {kLaptop, kExternal};
        environment->main = kLaptop;
        environment->cursor = {400, 400};
    }

    test::VirtualScheduler scheduler;
    std::shared_ptr<FakeScreenEnvironment> environment = std::make_shared<FakeScreenEnvironment>();
};

} // namespace

// Bottom-up y is the primary height minus the Qt y and the height: 900 − 766 − 24 = 110, and for
// the screen above, 900 + 1080 − 1080 = 900. A point has no height, so y 890 becomes 10.
// Converting and converting back returns the rect.
TEST(GlobalCoordinates, FlipsBetweenQtAndBottomUp) {
    const auto flip = GlobalCoordinates::forPrimaryFrame({0, 0, 1440, 900});
    EXPECT_EQ(flip.toBottomUp(QRectF(0, 0, 1440, 900)), (BottomUpRect{0, 0, 1440, 900}));
    EXPECT_EQ(flip.toBottomUp(QRectF(670, 766, 100, 24)), (BottomUpRect{670, 110, 100, 24}));
    EXPECT_EQ(flip.toBottomUp(QRectF(0, -1080, 1920, 1080)), (BottomUpRect{0, 900, 1920, 1080}));
    EXPECT_EQ(flip.toBottomUp(QPointF(10, 890)), QPointF(10, 10));
    for (const QRectF rect : {QRectF(5, 7, 11, 13), QRectF(-300, -20, 300, 20)})
        EXPECT_EQ(flip.toQt(flip.toBottomUp(rect)), rect);
}

// A new tracker is built for each case, so each reads the environment anew.
TEST_F(ScreenPositionTrackerTest, CreationTakesTheScreenUnderThePointerElseTheMainOne) {
    struct Case {
        QPointF cursor;
        std::optional<ScreenDescription> main;
        std::optional<std::uintptr_t> expected;
    };
    // (1440, 0) is the laptop's right edge and the external's left one, and it goes to the
    // external. With no main screen and the pointer on none, there is no current screen.
    const Case cases[] = {
        {{400, 400}, kLaptop, 1},
        {{2000, 100}, kLaptop, 2},
        {{1440, 0}, kLaptop, 2},      // the left edge belongs to the screen
        {{5000, 5000}, kExternal, 2}, // on no screen: the main screen
        {{5000, 5000}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        environment->cursor = c.cursor;
        environment->main = c.main;
        ScreenPositionTracker tracker(environment);
        if (c.expected) {
            ASSERT_TRUE(tracker.currentScreen());
            EXPECT_EQ(tracker.currentScreen()->id, *c.expected);
        } else {
            EXPECT_FALSE(tracker.currentScreen());
        }
    }
}

// The name joins the size, with the fractions cut off (1511.9 → 1511, 982.5 → 982); the screen's
// origin plays no part.
TEST_F(ScreenPositionTrackerTest, ScreenIdentifierIsNameAndTruncatedSize) {
    EXPECT_EQ(ScreenPositionTracker::screenIdentifier(
                  makeScreen(9, QStringLiteral("Display"), {0, 0, 1920, 1080}, {})),
              QStringLiteral("Display_1920x1080"));
    EXPECT_EQ(ScreenPositionTracker::screenIdentifier(
                  makeScreen(9, QStringLiteral("HDMI-1"), {10, 10, 1511.9, 982.5}, {})),
              QStringLiteral("HDMI-1_1511x982"));
}

// Centred in the visible frame with the bottom 40 above the visible bottom. On the laptop x =
// (1440 − 100) / 2 = 670 and y = 830 − 40 − 24 = 766. On the external x = 1440 + 910 = 2350 and y
// = 1080 − 64 = 1016. A width of 1500 would give x −30 and is held at the visible left, 0. One
// tracker serves all cases, since none has a saved position.
TEST_F(ScreenPositionTrackerTest, DefaultPositionIsCentred40AboveTheVisibleBottom) {
    ScreenPositionTracker tracker(environment);
    struct Case {
        ScreenDescription screen;
        QSizeF size;
        QRectF expected;
    };
    const Case cases[] = {
        {kLaptop, kPill, {670, 766, 100, 24}},
        {kExternal, kPill, {2350, 1016, 100, 24}},
        {kLaptop, {460, 214}, {490, 576, 460, 214}},
        // Wider than the visible frame: aligned with its left edge.
        {kLaptop, {1500, 24}, {0, 766, 1500, 24}},
        // A screen above the primary one, in negative Qt coordinates.
        {makeScreen(3, QStringLiteral("Above"), {0, -1080, 1920, 1080}, {0, -1080, 1920, 1080}),
         kPill,
         {910, -64, 100, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen.name.toStdString());
        EXPECT_EQ(tracker.calculateWindowFrame(c.screen, c.size), c.expected);
    }
}

TEST_F(ScreenPositionTrackerTest, SavedPositionsAreLimitedAndGivenBack) {
    struct Case {
        const char* what;
        QRectF window;
        RelativePosition remembered;
        QRectF placedAgain;
    };
    // Saved: centre x over the visible width, held to 0…1, and the visible bottom minus the window
    // bottom, held at 0. "inside": 150 / 1440 and 830 − 524 = 306, placed back at x 150 − 50 = 100
    // and y 830 − 306 − 24 = 500. The right case saves 1 and is placed at 1440 − 100 = 1340, not
    // 1390. "below" saves 0 and lands at 806. The large window's centre is 650 and its bottom 766,
    // so it saves margin 64 and places the pill at 600 and 742.
    const Case cases[] = {
        {"inside", {100, 500, 100, 24}, {150.0 / 1440, 306}, {100, 500, 100, 24}},
        {"centre left of the frame", {-80, 500, 100, 24}, {0, 306}, {0, 500, 100, 24}},
        {"centre right of the frame", {1420, 500, 100, 24}, {1, 306}, {1340, 500, 100, 24}},
        {"below the visible bottom", {600, 840, 100, 24}, {650.0 / 1440, 0}, {600, 806, 100, 24}},
        // A window of 460 around the pill saves the pill's own centre and bottom.
        {"the pill's window", {420, 552, 460, 214}, {650.0 / 1440, 64}, {600, 742, 100, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenPositionTracker tracker(environment);
        test::LogCapture logs;
        tracker.saveWindowPosition(FakeTrackedWindow(c.window));
        const auto saved = tracker.rememberedPosition(QStringLiteral("Built-in_1440x900"));
        ASSERT_TRUE(saved);
        EXPECT_DOUBLE_EQ(saved->relativeCenterX, c.remembered.relativeCenterX);
        EXPECT_DOUBLE_EQ(saved->bottomMargin, c.remembered.bottomMargin);
        EXPECT_EQ(tracker.calculateWindowFrame(kLaptop, kPill), c.placedAgain);
        // Two debug lines per case: one for the save and one for using the saved position.
        EXPECT_EQ(logs.messages(QStringLiteral("UI"), LogLevel::Debug).size(), 2);
    }
}

TEST_F(ScreenPositionTrackerTest, SaveLogsTheRatioBeforeLimitingAndReplacesEarlierOnes) {
    ScreenPositionTracker tracker(environment);
    test::LogCapture logs;
    // The centre −720 over 1440 logs as −0.5, before it is held to 0.
    tracker.saveWindowPosition(FakeTrackedWindow({-770, 500, 100, 24}));
    EXPECT_TRUE(
        logs.contains(QStringLiteral("UI"), LogLevel::Debug,
                      QStringLiteral("ScreenPositionTracker: 画面 Built-in_1440x900 の位置を保存 "
                                     "(centerX=-0.500000)")));
    // A second save for the same screen replaces the first.
    tracker.saveWindowPosition(FakeTrackedWindow({670, 500, 100, 24}));
    EXPECT_DOUBLE_EQ(
        tracker.rememberedPosition(QStringLiteral("Built-in_1440x900"))->relativeCenterX, 0.5);
    tracker.calculateWindowFrame(kLaptop, kPill);
    EXPECT_TRUE(logs.contains(
        QStringLiteral("UI"), LogLevel::Debug,
        QStringLiteral("ScreenPositionTracker: 画面 Built-in_1440x900 の保存位置を使用 "
                       "(centerX=0.500000)")));
    // Other screens keep their default.
    EXPECT_EQ(tracker.calculateWindowFrame(kExternal, kPill), QRectF(2350, 1016, 100, 24));
}

TEST_F(ScreenPositionTrackerTest, RememberedMarginTallerThanTheScreenIsNotClamped) {
    ScreenPositionTracker tracker(environment);
    // The window's bottom is −376, so the margin is 830 + 376 = 1206 with no upper bound. The
    // frame comes back at y 830 − 1206 − 24 = −400, above the screen.
    tracker.saveWindowPosition(FakeTrackedWindow({670, -400, 100, 24}));
    EXPECT_DOUBLE_EQ(tracker.rememberedPosition(QStringLiteral("Built-in_1440x900"))->bottomMargin,
                     1206);
    EXPECT_EQ(tracker.calculateWindowFrame(kLaptop, kPill), QRectF(670, -400, 100, 24));
}

TEST_F(ScreenPositionTrackerTest, SaveWithoutCurrentScreenOrWidthIsSafe) {
    // The pointer on no screen and no main screen leave no current screen, so the save stores
    // nothing.
    environment->cursor = {9000, 9000};
    environment->main = std::nullopt;
    ScreenPositionTracker none(environment);
    none.saveWindowPosition(FakeTrackedWindow({0, 0, 100, 24}));
    EXPECT_FALSE(none.rememberedPosition(QStringLiteral("Built-in_1440x900")));

    // A visible frame of width 0 saves the middle, 0.5, under "Flat_0x900".
    const auto flat = makeScreen(5, QStringLiteral("Flat"), {0, 0, 0, 900}, {0, 0, 0, 900});
    environment->screenList = {flat};
    environment->cursor = {0, 10};
    environment->main = flat;
    ScreenPositionTracker tracker(environment);
    tracker.saveWindowPosition(FakeTrackedWindow({50, 50, 100, 24}));
    EXPECT_DOUBLE_EQ(tracker.rememberedPosition(QStringLiteral("Flat_0x900"))->relativeCenterX,
                     0.5);
}

TEST_F(ScreenPositionTrackerTest, FollowsThePointerOntoAnotherScreenOnly) {
    ScreenPositionTracker tracker(environment);
    std::vector<std::uintptr_t> changes;
    tracker.onScreenChanged = [&](const ScreenDescription& s) { changes.push_back(s.id); };
    FakeTrackedWindow window({670, 766, 100, 24});

    // Not watching yet: nothing follows the pointer.
    environment->cursor = {2000, 500};
    scheduler.advanceSeconds(1);
    EXPECT_TRUE(changes.empty());
    environment->cursor = {400, 400};

    tracker.startMonitoring(window);
    environment->cursor = {900, 300}; // same screen
    scheduler.advanceSeconds(1);
    // A pointer on no screen keeps the current screen and reports nothing.
    environment->cursor = {-50, -50}; // no screen
    scheduler.advanceSeconds(1);
    EXPECT_TRUE(changes.empty());

    environment->cursor = {2000, 500};
    // One poll interval is enough for a move to another screen to be reported, once, and for the
    // current screen to change.
    scheduler.advanceSeconds(ScreenPositionTracker::pointerPollInterval);
    EXPECT_EQ(changes, std::vector<std::uintptr_t>{2});
    EXPECT_EQ(tracker.currentScreen()->id, 2u);
    // Staying on the same screen reports nothing more.
    scheduler.advanceSeconds(2);
    EXPECT_EQ(changes.size(), 1u);

    tracker.stopMonitoring();
    // Stopping cancels the pending poll, so later pointer moves are not seen.
    EXPECT_EQ(scheduler.delayedCount(), 0u);
    environment->cursor = {400, 400};
    scheduler.advanceSeconds(2);
    EXPECT_EQ(changes.size(), 1u);
}

// With one screen there is nowhere to follow the pointer to: an idle program does not wake to
// look at it. Polling starts when a second screen is plugged in and stops when it is gone.
TEST_F(ScreenPositionTrackerTest, PollsOnlyWhileThereIsMoreThanOneScreen) {
    // startMonitoring with one screen schedules no poll, yet the tracker counts as monitoring.
    environment->screenList = {kLaptop};
    ScreenPositionTracker tracker(environment);
    std::vector<std::uintptr_t> changes;
    tracker.onScreenChanged = [&](const ScreenDescription& s) { changes.push_back(s.id); };
    FakeTrackedWindow window({670, 766, 100, 24});
    tracker.startMonitoring(window);
    EXPECT_EQ(scheduler.delayedCount(), 0u);
    EXPECT_TRUE(tracker.isMonitoring());

    // The screen list changes through the environment's observer, and adding a second screen
    // schedules one poll.
    environment->setScreens({kLaptop, kExternal});
    EXPECT_EQ(scheduler.delayedCount(), 1u);
    environment->cursor = {2000, 500};
    scheduler.advanceSeconds(ScreenPositionTracker::pointerPollInterval);
    EXPECT_EQ(changes, std::vector<std::uintptr_t>{2});

    // The screen under the pointer goes away: the one left takes the pill, and polling stops.
    environment->setScreens({kLaptop});
    EXPECT_EQ(changes, (std::vector<std::uintptr_t>{2, 1}));
    scheduler.advanceSeconds(ScreenPositionTracker::pointerPollInterval);
    EXPECT_EQ(scheduler.delayedCount(), 0u);

    tracker.stopMonitoring();
    // Stopping also removes the tracker's observer from the environment.
    EXPECT_EQ(environment->observerCount(), 0u);
}

TEST_F(ScreenPositionTrackerTest, DropIsSavedAgainstTheLastScreenThePointerWasSeenOn) {
    ScreenPositionTracker tracker(environment);
    FakeTrackedWindow window({670, 766, 100, 24});
    // Every move of the window saves its position, as a drop would.
    tracker.onWindowMoved = [&] { tracker.saveWindowPosition(window); };
    std::vector<QRectF> placed;
    tracker.onScreenChanged = [&](const ScreenDescription& s) {
        placed.push_back(tracker.calculateWindowFrame(s, kPill));
    };
    tracker.startMonitoring(window);

    // Dragged onto the external screen before a poll saw the pointer there.
    environment->cursor = {2000, 500};
    // No poll has run yet, so the current screen is still the laptop. The centre 1950 over 1440 is
    // held to 1.0 and saved for the laptop, not for the external.
    window.moveTo({1900, 600, 100, 24});
    ASSERT_TRUE(tracker.rememberedPosition(QStringLiteral("Built-in_1440x900")));
    EXPECT_DOUBLE_EQ(
        tracker.rememberedPosition(QStringLiteral("Built-in_1440x900"))->relativeCenterX, 1.0);
    EXPECT_FALSE(tracker.rememberedPosition(QStringLiteral("External_1920x1080")));

    // The poll then reports the external. It has no saved position, so the pill gets its default
    // there.
    scheduler.advanceSeconds(ScreenPositionTracker::pointerPollInterval);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0], QRectF(2350, 1016, 100, 24));
}

TEST_F(ScreenPositionTrackerTest, WatchesOnlyTheLastWindowAndStopsOnDestruction) {
    FakeTrackedWindow first({0, 0, 100, 24});
    FakeTrackedWindow second({0, 0, 100, 24});
    int moves = 0;
    {
        ScreenPositionTracker tracker(environment);
        tracker.onWindowMoved = [&] { ++moves; };
        tracker.startMonitoring(first);
        // Monitoring a second window drops the observer on the first.
        tracker.startMonitoring(second);
        EXPECT_EQ(first.observerCount(), 0u);
        EXPECT_EQ(second.observerCount(), 1u);
        first.moveTo({10, 10, 100, 24});
        EXPECT_EQ(moves, 0);
        second.moveTo({10, 10, 100, 24});
        EXPECT_EQ(moves, 1);
        // Two screens are present, so monitoring keeps one poll scheduled, and the second
        // startMonitoring did not add a second.
        EXPECT_EQ(scheduler.delayedCount(), 1u); // one pointer poll
    }
    // Destroying the tracker removes its window observer.
    EXPECT_EQ(second.observerCount(), 0u);
    second.moveTo({20, 20, 100, 24});
    EXPECT_EQ(moves, 1);
    // Time moves after the tracker is gone, where its pending poll would fall due.
    scheduler.advanceSeconds(1);
}
