// The pill's state vocabulary and its view model: clicks, blocked messages, the level history,
// the streaming text and the drag cool-down, on the virtual clock.
#include "views/FloatingPillViewModel.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillory;
using Kind = FloatingPillState::Kind;

namespace {

// This is the log category the view model writes to, and every log check filters on it.
const QString kUI = QStringLiteral("UI");

class FloatingPillViewModelTest : public ::testing::Test {
protected:
    // The callbacks record a name in calls, so a test compares what a tap or button triggered as
    // plain strings. The scheduler is declared before the model and drives its timers through
    // advanceSeconds.
    FloatingPillViewModelTest() {
        model.onStartRecording = [this] { calls << QStringLiteral("start"); };
        model.onStopRecording = [this] { calls << QStringLiteral("stop"); };
        model.onCancelRecording = [this] { calls << QStringLiteral("cancel"); };
    }

    test::VirtualScheduler scheduler;
    FloatingPillViewModel model;
    QStringList calls;
};

} // namespace

// Equality compares the kind and its payload: two loading states differ by progress or by status.
// description() quotes strings and prints progress with at least one decimal, so 1 gives "1.0" and
// 0.25 gives "0.25".
TEST(FloatingPillState, EqualityAndDescription) {
    using S = FloatingPillState;
    EXPECT_EQ(S::idle(), S());
    EXPECT_EQ(S::loading(0.5, QStringLiteral("a")), S::loading(0.5, QStringLiteral("a")));
    EXPECT_FALSE(S::loading(0.5, QStringLiteral("a")) == S::loading(0.6, QStringLiteral("a")));
    EXPECT_FALSE(S::loading(0.5, QStringLiteral("a")) == S::loading(0.5, QStringLiteral("b")));
    EXPECT_FALSE(S::blocked(QStringLiteral("x")) == S::blocked(QStringLiteral("y")));
    EXPECT_FALSE(S::recording() == S::processing());

    struct Case {
        FloatingPillState state;
        const char* text;
    };
    const Case cases[] = {
        {S::idle(), "idle"},
        {S::recording(), "recording"},
        {S::processing(), "processing"},
        {S::loading(0.25, QStringLiteral("モデルを読み込み中...")),
         "loading(progress: 0.25, status: \"モデルを読み込み中...\")"},
        {S::loading(1, QStringLiteral("完了")), "loading(progress: 1.0, status: \"完了\")"},
        {S::blocked(QStringLiteral("モデル読み込み中")), "blocked(reason: \"モデル読み込み中\")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.state.description(), QString::fromUtf8(c.text));
}

TEST_F(FloatingPillViewModelTest, StartsIdleWithEightZeroLevels) {
    EXPECT_EQ(model.state(), FloatingPillState::idle());
    EXPECT_EQ(model.audioLevelHistory(), QList<float>(8, 0.0f));
    EXPECT_FALSE(model.isHovering());
    EXPECT_FALSE(model.demoMode());
    EXPECT_FALSE(model.isShowingStreamingText());
    EXPECT_TRUE(model.streamingText().isEmpty());
}

// Every assignment logs at Info as "old → new", even when the state does not change.
TEST_F(FloatingPillViewModelTest, StateAssignmentsAreLogged) {
    test::LogCapture logs;
    model.setState(FloatingPillState::recording());
    model.setState(FloatingPillState::recording());
    EXPECT_EQ(logs.messages(kUI, LogLevel::Info),
              QStringList({QStringLiteral("FloatingPillViewModel.state: idle → recording"),
                           QStringLiteral("FloatingPillViewModel.state: recording → recording")}));
}

// Only idle (start) and recording (stop) act on a tap. Other states neither call back nor log. The
// cool-down then blocks the tap in every state.
TEST_F(FloatingPillViewModelTest, TapActsByStateAndNotDuringTheDragCooldown) {
    struct Case {
        FloatingPillState state;
        const char* call; // nullptr: nothing
    };
    const Case cases[] = {
        {FloatingPillState::idle(), "start"},
        {FloatingPillState::recording(), "stop"},
        {FloatingPillState::processing(), nullptr},
        {FloatingPillState::loading(0.3, QStringLiteral("s")), nullptr},
        {FloatingPillState::blocked(QStringLiteral("r")), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.description().toStdString());
        model.setState(c.state);
        calls.clear();
        // A fresh capture per case keeps earlier cases' lines out of the empty check.
        test::LogCapture logs;
        model.handleTap();
        EXPECT_EQ(calls, c.call ? QStringList{QString::fromLatin1(c.call)} : QStringList{});
        if (!c.call) {
            EXPECT_TRUE(logs.messages(kUI).isEmpty());
        }

        model.startDragCooldown(0.5);
        calls.clear();
        logs.clear();
        // At 0.49 s the tap is ignored with a Debug line. The next 0.01 s reaches exactly 0.5,
        // where the cool-down ends and logs its release, and the tap works again.
        scheduler.advanceSeconds(0.49);
        model.handleTap();
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_TRUE(logs.contains(
            kUI, LogLevel::Debug,
            QStringLiteral("FloatingPillViewModel: ドラッグクールダウン中のためタップを無視")));
        scheduler.advanceSeconds(0.01);
        EXPECT_TRUE(
            logs.contains(kUI, LogLevel::Debug,
                          QStringLiteral("FloatingPillViewModel: ドラッグクールダウン解除")));
        model.handleTap();
        EXPECT_EQ(calls, c.call ? QStringList{QString::fromLatin1(c.call)} : QStringList{});
    }
}

TEST_F(FloatingPillViewModelTest, EachMoveRestartsTheCooldown) {
    test::LogCapture logs;
    // The start message prints the seconds with six decimals, so 0.5 gives "0.500000".
    model.startDragCooldown(0.5);
    EXPECT_TRUE(logs.contains(
        kUI, LogLevel::Debug,
        QStringLiteral("FloatingPillViewModel: ドラッグクールダウン開始（0.500000秒）")));
    scheduler.advanceSeconds(0.4);
    // The restart at 0.4 s moves the end from 0.5 to 0.9. At 0.8 s the cool-down is still on, and
    // at 0.9 it is off.
    model.startDragCooldown(0.5);
    scheduler.advanceSeconds(0.4);
    EXPECT_TRUE(model.isDragCooldown());
    model.handleTap();
    EXPECT_TRUE(calls.isEmpty());
    scheduler.advanceSeconds(0.1);
    EXPECT_FALSE(model.isDragCooldown());
    model.handleTap();
    EXPECT_EQ(calls, QStringList{QStringLiteral("start")});
}

TEST_F(FloatingPillViewModelTest, ButtonsWithoutCallbacksOnlyLog) {
    // With no callbacks set, the three button methods only log at Debug. With the fixture's
    // callbacks, cancelRecording reaches onCancelRecording.
    FloatingPillViewModel bare;
    test::LogCapture logs;
    bare.startRecording();
    bare.stopRecording();
    bare.cancelRecording();
    EXPECT_EQ(logs.messages(kUI, LogLevel::Debug),
              QStringList({QStringLiteral("FloatingPillViewModel: startRecording"),
                           QStringLiteral("FloatingPillViewModel: stopRecording"),
                           QStringLiteral("FloatingPillViewModel: cancelRecording")}));
    model.cancelRecording();
    EXPECT_EQ(calls, QStringList{QStringLiteral("cancel")});
}

TEST_F(FloatingPillViewModelTest, BlockedMessageShowsForItsDurationThenRestores) {
    const auto loading = FloatingPillState::loading(0.4, QStringLiteral("モデルを読み込み中..."));
    // The message saves the current state, shows blocked(reason) and puts the saved state back
    // after the duration: still blocked at 1.99 s, back to loading at 2.0 s.
    model.setState(loading);
    test::LogCapture logs;
    model.showBlockedMessage(QStringLiteral("モデル読み込み中です"), 2.0);
    EXPECT_EQ(model.state(), FloatingPillState::blocked(QStringLiteral("モデル読み込み中です")));
    EXPECT_TRUE(logs.contains(kUI, LogLevel::Info,
                              QStringLiteral("FloatingPillViewModel: ブロック状態を表示 - "
                                             "モデル読み込み中です")));
    scheduler.advanceSeconds(1.99);
    EXPECT_TRUE(model.state().is(Kind::Blocked));
    scheduler.advanceSeconds(0.01);
    EXPECT_EQ(model.state(), loading);
    EXPECT_TRUE(logs.contains(kUI, LogLevel::Debug,
                              QStringLiteral("FloatingPillViewModel: ブロック状態を解除")));
}

TEST_F(FloatingPillViewModelTest, SecondBlockedMessageRestartsTheTimerAndKeepsTheFirstSavedState) {
    // The second message at 1 s lasts 3 s, so the end moves to 4 s, not 2 s or 3 s. The state put
    // back is processing, from before the first message, not blocked("one").
    model.setState(FloatingPillState::processing());
    model.showBlockedMessage(QStringLiteral("one"), 2.0);
    scheduler.advanceSeconds(1.0);
    model.showBlockedMessage(QStringLiteral("two"), 3.0);
    EXPECT_EQ(model.state(), FloatingPillState::blocked(QStringLiteral("two")));
    scheduler.advanceSeconds(2.9);
    EXPECT_EQ(model.state(), FloatingPillState::blocked(QStringLiteral("two")));
    scheduler.advanceSeconds(0.1);
    EXPECT_EQ(model.state(), FloatingPillState::processing());
}

// A state assigned while the message shows is the current truth: the end of the message must not
// put back the state it covered (a model that finished loading would otherwise look loading
// forever and ignore clicks).
TEST_F(FloatingPillViewModelTest, StateAssignedDuringTheMessageStaysWhenItEnds) {
    struct Case {
        const char* what;
        FloatingPillState assigned;
    };
    const Case cases[] = {
        {"loading finished", FloatingPillState::idle()},
        {"a loading step",
         FloatingPillState::loading(0.8, QStringLiteral("モデルを読み込み中..."))},
    };
    // The message starts at 0 s, the assignment comes at 0.5 s, and the 2 s timer fires inside the
    // advance to 2.5 s. The assigned state must still be there, and the final tap proves idle
    // accepts clicks afterwards.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model.setState(FloatingPillState::loading(0.5, QStringLiteral("モデルを読み込み中...")));
        model.showBlockedMessage(QStringLiteral("r"), 2.0);
        scheduler.advanceSeconds(0.5);
        model.setState(c.assigned);
        EXPECT_EQ(model.state(), c.assigned);
        scheduler.advanceSeconds(2.0);
        EXPECT_EQ(model.state(), c.assigned);
    }
    model.setState(FloatingPillState::idle());
    model.handleTap();
    EXPECT_EQ(calls, QStringList{QStringLiteral("start")});
}

// The history is a sliding window of eight. Each update drops the oldest entry and appends the new
// level. After 11 updates, levels 1 to 3 have fallen out, leaving 4 to 11.
TEST_F(FloatingPillViewModelTest, LevelHistoryKeepsTheLastEightLevels) {
    struct Case {
        int updates;
        QList<float> expected;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {3, {0, 0, 0, 0, 0, 1, 2, 3}},
        {8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {11, {4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const auto& c : cases) {
        FloatingPillViewModel fresh;
        for (int i = 1; i <= c.updates; ++i) {
            fresh.updateAudioLevel(static_cast<float>(i));
            EXPECT_EQ(fresh.audioLevelHistory().size(), 8);
        }
        EXPECT_EQ(fresh.audioLevelHistory(), c.expected) << c.updates;
    }
    // The level is stored as it came, without clamping.
    model.updateAudioLevel(1.7f);
    EXPECT_EQ(model.audioLevel(), 1.7f);
    model.updateAudioLevel(std::nanf(""));
    EXPECT_TRUE(std::isnan(model.audioLevelHistory().last()));
    EXPECT_EQ(model.audioLevelHistory().size(), 8);
}

TEST_F(FloatingPillViewModelTest, WrittenHistoryIsKeptAtEightEntries) {
    // The setter left-pads a short list with zeros and keeps only the last eight of a long one, so
    // ten entries leave 3 to 10.
    model.setAudioLevelHistory({1, 2, 3});
    EXPECT_EQ(model.audioLevelHistory(), QList<float>({0, 0, 0, 0, 0, 1, 2, 3}));
    model.setAudioLevelHistory({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(model.audioLevelHistory(), QList<float>({3, 4, 5, 6, 7, 8, 9, 10}));
}

// Start and end log at once, but the end takes effect 0.5 s later. Until then the card and its
// text stay, and after that both clear.
TEST_F(FloatingPillViewModelTest, StreamingTextStartUpdateAndDelayedEnd) {
    test::LogCapture logs;
    model.startStreamingText();
    EXPECT_TRUE(model.isShowingStreamingText());
    EXPECT_TRUE(model.streamingText().isEmpty());
    model.updateStreamingText(QStringLiteral("こんにちは"));
    EXPECT_EQ(model.streamingText(), QStringLiteral("こんにちは"));
    model.endStreamingText();
    EXPECT_EQ(
        logs.messages(kUI, LogLevel::Debug),
        QStringList({QStringLiteral("FloatingPillViewModel: ストリーミングテキスト表示開始"),
                     QStringLiteral("FloatingPillViewModel: ストリーミングテキスト表示終了")}));
    scheduler.advanceSeconds(0.49);
    EXPECT_TRUE(model.isShowingStreamingText());
    EXPECT_EQ(model.streamingText(), QStringLiteral("こんにちは"));
    scheduler.advanceSeconds(0.01);
    EXPECT_FALSE(model.isShowingStreamingText());
    EXPECT_TRUE(model.streamingText().isEmpty());
}

TEST_F(FloatingPillViewModelTest, PendingClearHidesACardStartedSoonAfter) {
    model.updateStreamingText(QStringLiteral("first"));
    EXPECT_TRUE(model.isShowingStreamingText()); // shown without a start
    model.endStreamingText();
    scheduler.advanceSeconds(0.2);
    model.startStreamingText();
    model.updateStreamingText(QStringLiteral("second"));
    scheduler.advanceSeconds(0.3);
    EXPECT_FALSE(model.isShowingStreamingText());
    EXPECT_TRUE(model.streamingText().isEmpty());
    model.updateStreamingText(QStringLiteral("third"));
    EXPECT_TRUE(model.isShowingStreamingText());
    EXPECT_EQ(model.streamingText(), QStringLiteral("third"));
}

TEST_F(FloatingPillViewModelTest, TimersOfADestroyedModelDoNothing) {
    test::LogCapture logs;
    // All three timers are pending when the model is destroyed, and the 3 s advance passes every
    // deadline.
    auto doomed = std::make_unique<FloatingPillViewModel>();
    doomed->showBlockedMessage(QStringLiteral("r"), 2.0);
    doomed->endStreamingText();
    doomed->startDragCooldown(0.5);
    doomed.reset();
    logs.clear();
    scheduler.advanceSeconds(3.0);
    // The blocked message's timer would log its end if it still ran.
    EXPECT_TRUE(logs.lines().isEmpty()) << logs.lines().join('\n').toStdString();
}

TEST_F(FloatingPillViewModelTest, HoverSetsTheFlagThenTellsTheCallback) {
    QList<bool> seen;
    // The callback checks isHovering against its argument, which shows the flag is set before
    // onHoverChanged runs. The spy shows one isHoveringChanged signal per call.
    model.onHoverChanged = [&](bool hovering) {
        EXPECT_EQ(model.isHovering(), hovering);
        seen << hovering;
    };
    QSignalSpy spy(&model, &FloatingPillViewModel::isHoveringChanged);
    model.hoverChanged(true);
    model.hoverChanged(false);
    EXPECT_EQ(seen, QList<bool>({true, false}));
    EXPECT_EQ(spy.count(), 2);
}
