// The pill's QML view on the offscreen platform: sizes, content and buttons per state, the card
// and the caption, the level bars and dots, and the one dot timer; plus the drawing formulas.
#include "support/QuickWaits.h"
#include "support/VirtualScheduler.h"
#include "views/DelayedTrigger.h"
#include "views/FloatingPillViewModel.h"
#include "views/LoadingDotStepper.h"
#include "views/PillMetrics.h"
#include "views/QmlTestSupport.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quillory;

namespace {

// Fixture that loads the pill's QML view into a 460 × 214 window under a virtual scheduler. The
// model's three recording callbacks append their names to `calls`, so each test can drive the
// model and check what the view shows or asks for.
class FloatingPillViewTest : public ::testing::Test {
protected:
    // The callbacks are set before the view is created, and the view is parented to the window's
    // content item before the window is shown. If the QML fails to load, `view` stays empty and
    // each test's ASSERT_TRUE(view) stops it.
    FloatingPillViewTest() {
        model.onStartRecording = [this] { calls << QStringLiteral("start"); };
        model.onStopRecording = [this] { calls << QStringLiteral("stop"); };
        model.onCancelRecording = [this] { calls << QStringLiteral("cancel"); };
        window.resize(460, 214);
        // createFile hands the root object over through a unique pointer, and `view` takes
        // ownership of it here.
        view.reset(qobject_cast<QQuickItem*>(
            qml.createFile(QStringLiteral("FloatingPillView.qml"),
                           {{QStringLiteral("viewModel"), QVariant::fromValue(&model)}})
                .release()));
        if (view)
            view->setParentItem(window.contentItem());
        window.show();
        // Waits for the window to be exposed, so later frame grabs, hovers and clicks reach a
        // rendered scene.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~FloatingPillViewTest() override {
        // The view is reset in the destructor body so that the frame wait below still has a live
        // window to draw.
        view.reset();
        // The software renderer lets go of a removed item's textures with the next frame; a
        // window destroyed in the same turn would keep them (the shadows' images) for good.
        EXPECT_TRUE(test::waitForFrame(window));
    }

    // Finds an item by objectName under the view. It returns null when the name is missing or the
    // object is not a QQuickItem.
    QQuickItem* item(const char* name) const {
        return qobject_cast<QQuickItem*>(test::findNamed(view.get(), QString::fromLatin1(name)));
    }
    // Waits for the capsule's size animation to settle at `size`.
    bool capsuleSettlesAt(QSizeF size) {
        // Returns false at once when there is no capsule. Otherwise it polls for exact QSizeF
        // equality for up to 2000 ms.
        QQuickItem* capsule = item("capsule");
        return capsule && QTest::qWaitFor([&] { return capsule->size() == size; }, 2000);
    }
    // A missing item counts as not shown, so an expectation of false also holds when the name is
    // absent.
    bool shown(const char* name) {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // Returns the pill area's centre in window coordinates. An offset of +45 stays inside the
    // 100-wide area (half width 50) but lies outside the 60-wide idle capsule (half width 30).
    QPoint pillCentre() const {
        QQuickItem* area = item("pillArea");
        return area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
    }
    // Sends a left click with no modifiers through the window, so QML's own hit testing picks the
    // receiver.
    void clickAt(QPoint point) { QTest::mouseClick(&window, Qt::LeftButton, {}, point); }

    // Declared first, so it exists before the model and view are made and is destroyed after them.
    test::VirtualScheduler scheduler;
    test::QmlTestEngine qml;
    FloatingPillViewModel model;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
    // Names of the model callbacks, in the order they fire.
    QStringList calls;
};

} // namespace

// Maps levels to bar heights within 0.01. Level 0 gives the 2-point floor and level 1 gives the
// 18-point top; negative, NaN and infinite levels also give 2. The curve rises steeply at first:
// 0.01 already gives 5.19, while 0.5 gives 14.55.
TEST(PillMetrics, BarHeights) {
    struct Case {
        double level;
        double height;
    };
    const Case cases[] = {{0, 2},  {0.01, 5.19}, {0.1, 9.15}, {0.25, 11.85}, {0.5, 14.55},
                          {1, 18}, {-0.5, 2},    {NAN, 2},    {INFINITY, 2}};
    for (const auto& c : cases)
        EXPECT_NEAR(PillMetrics::barHeight(c.level), c.height, 0.01) << c.level;
}

// Among eight dots, the current one has opacity 1 and scale 1.2, its two neighbours 0.6 and the
// rest 0.25, wrapping around. With current 0 the neighbours are dots 1 and 7. Currents 8 and 16
// give the same row as 0, so the index wraps by the count.
TEST(PillMetrics, DotOpacitiesAndScales) {
    struct Case {
        int current;
        std::array<double, 8> opacities;
    };
    const Case cases[] = {
        {0, {1.0, 0.6, 0.25, 0.25, 0.25, 0.25, 0.25, 0.6}},
        {3, {0.25, 0.25, 0.6, 1.0, 0.6, 0.25, 0.25, 0.25}},
        {8, {1.0, 0.6, 0.25, 0.25, 0.25, 0.25, 0.25, 0.6}},
        {16, {1.0, 0.6, 0.25, 0.25, 0.25, 0.25, 0.25, 0.6}},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(PillMetrics::dotOpacity(i, c.current, 8), c.opacities[i]) << c.current;
            // The expected scale follows from the opacity: 1.2 exactly where the opacity is 1,
            // otherwise 1.0.
            EXPECT_EQ(PillMetrics::dotScale(i, c.current, 8), c.opacities[i] == 1.0 ? 1.2 : 1.0);
        }
    }
}

// Bar height is viewport²/content: 120·120/240 = 60. It has a floor of 20 (1200 gives 12, raised
// to 20) but never exceeds the track (viewport 10 gives 10). Position is
// offset/(content−viewport)·(viewport−height): 60/120·60 = 30, clamped to [0, viewport−height]. At
// 121 against 120 no scrolling is needed, yet the height is still computed (≈119.0). Zero or NaN
// content gives 0 for both.
TEST(PillMetrics, ScrollBarGeometry) {
    struct Case {
        double content, viewport, offset;
        bool needsScroll;
        double height, position;
    };
    const Case cases[] = {
        {121, 120, 0, false, 120.0 / 121 * 120, 0},
        {240, 120, 0, true, 60, 0},
        {240, 120, 60, true, 60, 30},
        {240, 120, 120, true, 60, 60},
        {240, 120, 500, true, 60, 60}, // overscroll keeps the bar at its end
        {240, 120, -40, true, 60, 0},
        {1200, 120, 0, true, 20, 0},
        {0, 120, 0, false, 0, 0},
        {200, 10, 100, true, 10, 0}, // clamped to a track shorter than its least height
        {NAN, 120, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(PillMetrics::needsScroll(c.content, c.viewport), c.needsScroll);
        EXPECT_DOUBLE_EQ(PillMetrics::scrollBarHeight(c.content, c.viewport), c.height);
        EXPECT_DOUBLE_EQ(PillMetrics::scrollBarOffset(c.content, c.viewport, c.offset), c.position);
    }
}

// Status messages map to shorter labels; the fourth row maps a completed message to the same label
// as the download in progress. Background colours depend only on the state name and the flag, and
// each pair gives a fixed colour.
TEST(PillMetrics, ShortStatusAndColours) {
    EXPECT_EQ(PillMetrics::shortStatus(QStringLiteral("モデルをダウンロード中...")),
              QStringLiteral("ダウンロード中..."));
    EXPECT_EQ(PillMetrics::shortStatus(QStringLiteral("モデルを読み込み中...")),
              QStringLiteral("読み込み中..."));
    EXPECT_EQ(PillMetrics::shortStatus(QStringLiteral("モデル読み込み完了")),
              QStringLiteral("準備完了"));
    EXPECT_EQ(PillMetrics::shortStatus(QStringLiteral("ダウンロード完了")),
              QStringLiteral("ダウンロード中..."));
    EXPECT_EQ(PillMetrics::pillBackgroundColor(QStringLiteral("loading"), true),
              QColor::fromRgbF(0.1f, 0.1f, 0.2f));
    EXPECT_EQ(PillMetrics::pillBackgroundColor(QStringLiteral("blocked"), true),
              QColor::fromRgbF(0.3f, 0.15f, 0.1f));
    EXPECT_EQ(PillMetrics::pillBackgroundColor(QStringLiteral("idle"), false),
              QColor::fromRgbF(0.3f, 0.3f, 0.3f));
    EXPECT_EQ(PillMetrics::pillBackgroundColor(QStringLiteral("recording"), true),
              QColor::fromRgbF(0.15f, 0.15f, 0.15f));
}

// Ten start() calls while busy leave a single pending delay, so repeated requests do not stack
// timers. After 0.3 s the index is 1; 0.9 s more gives three further steps. Once busy is cleared,
// the next tick leaves the stepper stopped with nothing pending.
TEST(LoadingDotStepper, OneTimerStepsEvery300msWhileBusy) {
    test::VirtualScheduler scheduler;
    LoadingDotStepper stepper;
    stepper.setBusy(true);
    for (int i = 0; i < 10; ++i)
        stepper.start(); // every loading step asks again
    EXPECT_EQ(scheduler.delayedCount(), 1u);
    scheduler.advanceSeconds(0.3);
    EXPECT_EQ(stepper.dotIndex(), 1);
    scheduler.advanceSeconds(0.9);
    EXPECT_EQ(stepper.dotIndex(), 0); // 1, 2, 3, then 0 again
    stepper.setBusy(false);
    scheduler.advanceSeconds(0.3);
    EXPECT_FALSE(stepper.running());
    EXPECT_EQ(stepper.dotIndex(), 0);
    EXPECT_EQ(scheduler.delayedCount(), 0u);
}

// Each schedule() starts its own delay rather than restarting a shared one. Calls at 0, 0.02 and
// 0.04 s fire at 0.05, 0.07 and 0.09 s. A call still pending when the trigger is destroyed never
// fires.
TEST(DelayedTrigger, EveryCallFiresOnceAfterTheDelayAndNothingFiresOnceItIsGone) {
    test::VirtualScheduler scheduler;
    auto trigger = std::make_unique<DelayedTrigger>();
    trigger->setDelay(0.05);
    QList<double> firedAt;
    const auto start = scheduler.now();
    // Records each firing as seconds of virtual time since `start`.
    QObject::connect(trigger.get(), &DelayedTrigger::fired, [&] {
        firedAt << std::chrono::duration<double>(scheduler.now() - start).count();
    });
    for (int i = 0; i < 3; ++i) {
        trigger->schedule();
        scheduler.advanceSeconds(0.02);
    }
    scheduler.advanceSeconds(0.1);
    ASSERT_EQ(firedAt.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(firedAt[i], 0.02 * i + 0.05, 1e-9);

    trigger->schedule();
    trigger.reset();
    scheduler.advanceSeconds(0.1);
    EXPECT_EQ(firedAt.size(), 3);
}

// Idle and not hovered, the visible capsule is 60 × 10 with its content hidden, yet the clickable
// area stays 100 × 24. Hovering grows the capsule to 100 × 24 and shows the idle content. Each
// non-idle state listed keeps the full size without any hover.
TEST_F(FloatingPillViewTest, SizesFollowHoverAndState) {
    ASSERT_TRUE(view);
    EXPECT_EQ(view->size(), QSizeF(460, 214));
    EXPECT_TRUE(capsuleSettlesAt({60, 10}));
    EXPECT_FALSE(shown("pillContent"));
    EXPECT_EQ(item("pillArea")->size(), QSizeF(100, 24));

    model.hoverChanged(true);
    EXPECT_TRUE(capsuleSettlesAt({100, 24}));
    EXPECT_TRUE(shown("idleContent"));
    model.hoverChanged(false);
    EXPECT_TRUE(capsuleSettlesAt({60, 10}));

    const FloatingPillState busy[] = {
        FloatingPillState::recording(), FloatingPillState::processing(),
        FloatingPillState::loading(0.2, QStringLiteral("モデルをダウンロード中...")),
        FloatingPillState::blocked(QStringLiteral("r"))};
    for (const auto& state : busy) {
        model.setState(state);
        EXPECT_TRUE(capsuleSettlesAt({100, 24})) << state.name().toStdString();
    }
}

// Each state shows its own content item. The cancel button appears only in recording and
// processing, and the stop button only in recording. The loading label shows the status shortened
// the same way as in ShortStatusAndColours.
TEST_F(FloatingPillViewTest, ContentAndButtonsPerState) {
    ASSERT_TRUE(view);
    struct Case {
        FloatingPillState state;
        const char* content;
        bool cancel;
        bool stop;
    };
    const Case cases[] = {
        {FloatingPillState::recording(), "recordingContent", true, true},
        {FloatingPillState::processing(), "processingContent", true, false},
        {FloatingPillState::loading(0.5, QStringLiteral("モデルを読み込み中...")), "loadingContent",
         false, false},
        {FloatingPillState::blocked(QStringLiteral("理由")), "blockedContent", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        model.setState(c.state);
        EXPECT_TRUE(shown(c.content));
        EXPECT_EQ(shown("cancelButton"), c.cancel);
        EXPECT_EQ(shown("stopButton"), c.stop);
    }
    model.setState(FloatingPillState::loading(0.5, QStringLiteral("モデルをダウンロード中...")));
    EXPECT_EQ(item("loadingLabel")->property("text").toString(),
              QStringLiteral("ダウンロード中..."));
}

// A long reason stays on one elided line: lineCount is 1, truncated is true, and its right edge
// lies within the capsule in scene coordinates. Waiting for the capsule first means the edge check
// runs at the final 100 × 24 size.
TEST_F(FloatingPillViewTest, LongBlockedReasonStaysOnOneLineInsideThePill) {
    ASSERT_TRUE(view);
    model.setState(FloatingPillState::blocked(
        QStringLiteral("Whisperモデルを読み込み中です。しばらくお待ちください")));
    QQuickItem* reason = item("blockedReason");
    ASSERT_TRUE(reason);
    ASSERT_TRUE(capsuleSettlesAt({100, 24}));
    EXPECT_EQ(reason->property("lineCount").toInt(), 1);
    EXPECT_TRUE(reason->property("truncated").toBool());
    const QRectF inScene = reason->mapRectToScene(reason->boundingRect());
    const QRectF pill = item("capsule")->mapRectToScene(item("capsule")->boundingRect());
    EXPECT_LE(inScene.right(), pill.right());
}

// In idle, a click anywhere in the area starts recording. In recording, each button calls its own
// callback and nothing else. Processing, blocked and loading ignore clicks on the pill.
TEST_F(FloatingPillViewTest, ClicksOnThePillAndItsButtons) {
    ASSERT_TRUE(view);
    // The 100 × 24 area takes clicks even beside the small idle capsule.
    clickAt(pillCentre() + QPoint(45, 0));
    EXPECT_EQ(calls, QStringList{QStringLiteral("start")});

    model.setState(FloatingPillState::recording());
    calls.clear();
    QQuickItem* cancel = item("cancelButton");
    // The point (7, 7) lies inside each button's own frame.
    clickAt(cancel->mapToScene(QPointF(7, 7)).toPoint());
    EXPECT_EQ(calls, QStringList{QStringLiteral("cancel")});
    calls.clear();
    QQuickItem* stop = item("stopButton");
    clickAt(stop->mapToScene(QPointF(7, 7)).toPoint());
    EXPECT_EQ(calls, QStringList{QStringLiteral("stop")}); // once: not also a pill click

    for (const auto& state :
         {FloatingPillState::processing(), FloatingPillState::blocked(QStringLiteral("r")),
          FloatingPillState::loading(0.1, QStringLiteral("s"))}) {
        model.setState(state);
        calls.clear();
        // An offset of +40 keeps the click inside the 100-wide area.
        clickAt(pillCentre() + QPoint(40, 0));
        EXPECT_TRUE(calls.isEmpty()) << state.name().toStdString();
    }
}

// Hover passes to the model through the view. The callback must record exactly one entry and one
// exit, in that order; (10, 10) lies outside the pill area.
TEST_F(FloatingPillViewTest, HoverEntersAndLeavesThroughTheModel) {
    ASSERT_TRUE(view);
    QList<bool> hovers;
    model.onHoverChanged = [&](bool h) { hovers << h; };
    QTest::mouseMove(&window, pillCentre() + QPoint(45, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.isHovering(); }, 2000));
    QTest::mouseMove(&window, QPoint(10, 10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isHovering(); }, 2000));
    EXPECT_EQ(hovers, QList<bool>({true, false}));
}

// Starting a stream shows no card until some text arrives. The text is shown as plain text, so
// markup appears literally. The card stays within 452 of the 460-wide window.
TEST_F(FloatingPillViewTest, CardOnlyForNonEmptyStreamingText) {
    ASSERT_TRUE(view);
    model.startStreamingText();
    EXPECT_FALSE(shown("streamingCard"));
    model.updateStreamingText(QStringLiteral("<b>こんにちは</b>"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("streamingCard"); }, 2000));
    QQuickItem* text = item("streamingText");
    EXPECT_EQ(text->property("textFormat").toInt(), 0 /* Text.PlainText */);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("<b>こんにちは</b>"));
    QQuickItem* card = item("streamingCard");
    EXPECT_LE(card->width(), 452);
    model.endStreamingText();
    // The end of the stream takes effect only as virtual time passes, so 0.5 s is advanced before
    // polling for the card to hide.
    scheduler.advanceSeconds(0.5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown("streamingCard"); }, 2000));
}

// Thirty repeats overflow the box, which caps at 120 high, reports needsScroll and shows the
// scroll bar, while the card still fits in 452.
TEST_F(FloatingPillViewTest, LongStreamingTextScrollsInsideItsBox) {
    ASSERT_TRUE(view);
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("長い文章が続きます。");
    model.updateStreamingText(text);
    QQuickItem* box = item("streamingScroll");
    ASSERT_TRUE(box);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->height() == 120; }, 2000));
    EXPECT_TRUE(box->property("needsScroll").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("scrollBar"); }, 2000));
    EXPECT_LE(item("streamingCard")->width(), 452);
}

// A stream faster than the 0.05-s delay (a language model's 20+ tokens a second) still scrolls:
// every change brings its own scroll to the bottom 0.05 s later, so the newest words come into
// sight while the text is still arriving.
TEST_F(FloatingPillViewTest, FastStreamingTextScrollsToTheBottomWhileItArrives) {
    ASSERT_TRUE(view);
    QString text = QStringLiteral("始め");
    model.updateStreamingText(text);
    QQuickItem* box = item("streamingScroll");
    QQuickItem* label = item("streamingText");
    QObject* scroll = test::findNamed(view.get(), QStringLiteral("scrollToBottom"));
    ASSERT_TRUE(box);
    ASSERT_TRUE(label);
    ASSERT_TRUE(scroll);
    // One virtual second lets the first change's scroll and any other pending delay finish, so the
    // spy counts only scrolls caused by the loop.
    scheduler.advanceSeconds(1);
    // The largest scroll offset: content minus viewport, never below 0 while the text is shorter
    // than the box.
    const auto bottom = [&] {
        return std::max(0.0, box->property("contentHeight").toDouble() -
                                 box->property("viewportHeight").toDouble());
    };
    QSignalSpy scrolls(scroll, SIGNAL(started()));
    for (int i = 0; i < 40; ++i) {
        text += QStringLiteral("%1 番目の言葉が届きました。").arg(i);
        model.updateStreamingText(text);
        // The box lays its content out with the next frame, as it would while the words arrive.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return box->property("contentHeight").toDouble() == label->height(); }, 2000));
        // Each step advances 0.02 s, less than the 0.05 s delay. A change made at time t becomes
        // due at t+0.05, which is first passed by the step ending at t+0.06. Change 0 therefore
        // scrolls during step 2, so after step i the count is i−1.
        scheduler.advanceSeconds(0.02);
        // From the third change on, each step passes the due time of the change two steps back;
        // its scroll aims at the bottom of the text as it is by then.
        if (i >= 2) {
            EXPECT_EQ(scrolls.count(), i - 1) << i;
            EXPECT_DOUBLE_EQ(scroll->property("to").toDouble(), bottom()) << i;
        }
    }
    EXPECT_GT(bottom(), 0);
    // The last step's scroll counted was change 38's. The final 0.05 s brings the scrolls of
    // changes 38 and 39 due, reaching 40. The box's offset is then polled until it is within 0.5
    // of the bottom.
    scheduler.advanceSeconds(0.05);
    EXPECT_EQ(scrolls.count(), 40);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(box->property("scrollOffset").toDouble() - bottom()) < 0.5; }, 2000));
}

// Below the streaming card and the small idle capsule the window darkens most at the shape's edge
// and fades out smoothly over the blur's reach: soft shadows, not flat plates, drawn by the
// software renderer as well.
TEST_F(FloatingPillViewTest, CardAndIdleCapsuleCastSoftShadows) {
    ASSERT_TRUE(view);
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QStringLiteral("影の見え方を確かめるための長い文章です。");
    model.updateStreamingText(text);
    QQuickItem* card = item("streamingCard");
    // Waits for the card to finish fading in and to widen past 400 around four long sentences, and
    // for the capsule to shrink back to its idle size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->opacity() == 1 && card->width() > 400; }, 2000));
    ASSERT_TRUE(capsuleSettlesAt({60, 10}));
    // The card slides up into its place.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The card's scene origin must match where its parent places it, within 0.01 Manhattan.
        // Only then is no slide offset left on the card itself.
        const QPointF shown = card->mapToScene(QPointF());
        return (shown - card->parentItem()->mapToScene(card->position())).manhattanLength() < 0.01;
    }));
    // The frame is grabbed only after everything has settled, so the sampled shades come from the
    // final layout.
    const QImage frame = window.grabWindow();
    struct Caster {
        const char* name;
        double x; // where to look below it, from its left edge
        // The number of pixel rows sampled below the shape.
        int reach;
    };
    // Beside the capsule below the card; the capsule's own shadow ends at the window's bottom.
    const Caster casters[] = {{"streamingCard", 60, 24}, {"capsule", 30, 6}};
    for (const auto& caster : casters) {
        SCOPED_TRACE(caster.name);
        QQuickItem* shape = item(caster.name);
        const QRectF inScene = shape->mapRectToScene(QRectF(QPointF(), shape->size()));
        const int x = qRound(inScene.left() + caster.x);
        // Rounded up, so the first sampled row never reads the shape itself.
        const int bottom = qCeil(inScene.bottom());
        QList<int> shades;
        for (int dy = 0; dy < caster.reach; ++dy)
            shades << qGray(frame.pixel(x, bottom + dy));
        // The first row must be darker than 225 and the last brighter than 245, with no row darker
        // than the one above it. At least reach/2 distinct grays are required (12 of 24 rows for
        // the card, 3 of 6 for the capsule), which a hard-edged plate of one or two shades cannot
        // give.
        EXPECT_LT(shades.first(), 225);
        EXPECT_GT(shades.last(), 245);
        EXPECT_TRUE(std::is_sorted(shades.begin(), shades.end())) << shades.size();
        EXPECT_GE(QSet<int>(shades.begin(), shades.end()).size(), caster.reach / 2);
    }

    // The expanded pill casts none.
    model.hoverChanged(true);
    ASSERT_TRUE(capsuleSettlesAt({100, 24}));
    // After hovering expands the pill, its shadow's opacity must reach 0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return item("pillShadow")->opacity() == 0; }, 2000));
}

// With demo mode on, the caption appears only in recording and processing. Each state is polled
// for up to 2 s, since the caption's visibility may lag the state change.
TEST_F(FloatingPillViewTest, DemoCaptionOnlyWhileRecordingOrProcessing) {
    ASSERT_TRUE(view);
    model.setDemoMode(true);
    struct Case {
        FloatingPillState state;
        bool caption;
    };
    const Case cases[] = {
        {FloatingPillState::idle(), false},
        {FloatingPillState::recording(), true},
        {FloatingPillState::processing(), true},
        {FloatingPillState::loading(0.3, QStringLiteral("s")), false},
        {FloatingPillState::blocked(QStringLiteral("r")), false},
    };
    for (const auto& c : cases) {
        model.setState(c.state);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown("demoCaption") == c.caption; }, 2000))
            << c.state.name().toStdString();
    }
}

// Eight levels fill the eight-entry history in order. Bar i takes the height barHeight gives for
// level i (the same table as BarHeights), and each bar is 3 wide. Leaving recording for processing
// resets the history to eight zeros and the current level to 0.
TEST_F(FloatingPillViewTest, LevelBarsFollowTheHistoryAndLeavingRecordingFlattensIt) {
    ASSERT_TRUE(view);
    model.setState(FloatingPillState::recording());
    for (float level : {0.0f, 0.01f, 0.1f, 0.25f, 0.5f, 1.0f, 0.0f, 0.5f})
        model.updateAudioLevel(level);
    const double expected[] = {2, 5.19, 9.15, 11.85, 14.55, 18, 2, 14.55};
    for (int i = 0; i < 8; ++i) {
        // The Latin-1 buffer is a temporary that lives until the end of this statement, long
        // enough for item() to copy it into a QString.
        QQuickItem* bar = item(QStringLiteral("levelBar%1").arg(i).toLatin1().constData());
        ASSERT_TRUE(bar);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return std::abs(bar->height() - expected[i]) < 0.01; }, 2000))
            << i;
        EXPECT_EQ(bar->width(), 3);
    }
    model.setState(FloatingPillState::processing());
    EXPECT_EQ(model.audioLevelHistory(), QList<float>(8, 0.0f));
    EXPECT_EQ(model.audioLevel(), 0.0f);
}

// Twenty loading updates leave one pending dot timer. Switching from loading to processing keeps
// the same stepper running: index 1 after 0.3 s, then two steps in 0.6 s to reach 3, so dot3 turns
// fully opaque. Going idle stops it: 0.3 s later the index is still 3 and nothing is pending.
TEST_F(FloatingPillViewTest, OneDotTimerRunsWhileProcessingOrLoading) {
    ASSERT_TRUE(view);
    EXPECT_EQ(scheduler.delayedCount(), 0u); // appearing idle starts none
    for (int i = 1; i <= 20; ++i)
        model.setState(
            FloatingPillState::loading(i / 20.0, QStringLiteral("モデルを読み込み中...")));
    EXPECT_EQ(scheduler.delayedCount(), 1u);
    scheduler.advanceSeconds(0.3);
    EXPECT_EQ(view->property("dotIndex").toInt(), 1);
    model.setState(FloatingPillState::processing());
    scheduler.advanceSeconds(0.6);
    EXPECT_EQ(view->property("dotIndex").toInt(), 3);
    QQuickItem* dot3 = item("dot3");
    ASSERT_TRUE(dot3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dot3->opacity() == 1.0; }, 2000));
    model.setState(FloatingPillState::idle());
    scheduler.advanceSeconds(0.3);
    EXPECT_EQ(view->property("dotIndex").toInt(), 3);
    EXPECT_EQ(scheduler.delayedCount(), 0u);
}
