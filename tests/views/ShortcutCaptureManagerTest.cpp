/*
 * These tests drive ShortcutCaptureManager on a virtual scheduler, over a fake key-event monitor
 * and a fake global-hotkey provider. start() begins a capture whose confirm callback appends (key,
 * modifiers, tapCount) to captured_ and whose cancel callback counts. press() feeds a key-down
 * through the fake local monitor and reports whether it was consumed. A result reaches captured_
 * only after the scheduler is advanced past the confirm window and runPending() delivers the
 * posted callback. The cases cover tap counting, modifier masking, Escape, keys without a code,
 * restarts, session handles and the suspension of global hotkeys.
 */
#include "views/ShortcutCaptureManager.h"

#include "models/ModifierFlags.h"
#include "support/FakeGlobalHotkeyProvider.h"
#include "support/FakeKeyEventMonitorProvider.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillory {
namespace {

using Flags = ModifierFlags;

// One confirmed result. The defaulted == lets EXPECT_EQ compare key, modifiers and tap count
// together.
struct Triple {
    std::uint16_t keyCode;
    std::uint64_t modifiers;
    std::int64_t tapCount;
    bool operator==(const Triple&) const = default;
};

// Googletest finds this overload to print a failed comparison. The modifiers are printed in hex:
// Option, which the log shows as 524288, prints as 0x80000.
void PrintTo(const Triple& t, std::ostream* os) {
    *os << "(" << t.keyCode << ", 0x" << std::hex << t.modifiers << std::dec << ", " << t.tapCount
        << ")";
}

// One capture on the virtual clock: presses go through the fake local monitor, as they would
// arrive at the settings window.
class ShortcutCaptureTest : public testing::Test {
protected:
    // capture_ is declared after the scheduler, fakes and log capture. They exist before the
    // manager is constructed and outlive it, so its log lines are captured for its whole life.
    ShortcutCaptureTest()
        : capture_(scheduler_, keys_, hotkeys_) {}

    void start(const QString& id = QStringLiteral("録音")) {
        capture_.startCapturing(
            id,
            [this](std::uint16_t k, std::uint64_t m, std::int64_t t) {
                captured_.push_back({k, m, t});
            },
            [this] { ++cancelled_; });
    }
    // True when the press was consumed.
    bool press(std::uint32_t keyCode, std::uint64_t modifiers = 0) {
        // Only the key code and modifiers are set. Every other event field keeps its default, so
        // this is an ordinary non-modifier key.
        KeyDownEvent event;
        event.keyCode = keyCode;
        event.modifiers = modifiers;
        return keys_.sendLocal(event);
    }

    test::VirtualScheduler scheduler_;
    test::FakeKeyEventMonitorProvider keys_;
    test::FakeGlobalHotkeyProvider hotkeys_;
    test::LogCapture logs_;
    ShortcutCaptureManager capture_;
    std::vector<Triple> captured_;
    int cancelled_ = 0;
};

struct PressStep {
    double afterSeconds; // virtual time before this press
    std::uint32_t keyCode;
    std::uint64_t modifiers;
    // False marks a press that the capture lets through.
    bool consumed = true;
};

struct TapCase {
    std::string name;
    std::vector<PressStep> presses;
    Triple expected; // after the last confirm window has passed
};

TEST_F(ShortcutCaptureTest, TapSequences) {
    // Each tap restarts the 0.4 s window. In the triple case, the third press comes 0.6 s after
    // the first but only 0.3 s after the second, so it still counts. A second press at exactly 0.4
    // s arrives after the first tap has been confirmed, so it is not consumed.
    const std::vector<TapCase> cases{
        {"single Alt+Space", {{0, 49, Flags::option}}, {49, Flags::option, 1}},
        {"double Ctrl+Space 0.2 s apart",
         {{0, 49, Flags::control}, {0.2, 49, Flags::control}},
         {49, Flags::control, 2}},
        {"triple within the window",
         {{0, 40, Flags::control}, {0.3, 40, Flags::control}, {0.3, 40, Flags::control}},
         {40, Flags::control, 3}},
        {"at 0.4 s the first tap is confirmed alone and the capture is over",
         {{0, 49, Flags::option}, {0.4, 49, Flags::option, false}},
         {49, Flags::option, 1}},
        {"just under 0.4 s still counts",
         {{0, 49, Flags::option}, {0.399, 49, Flags::option}},
         {49, Flags::option, 2}},
        {"other key drops the pending one",
         {{0, 0, Flags::option}, {0.1, 11, Flags::option}},
         {11, Flags::option, 1}},
        {"other modifiers drop the pending one",
         {{0, 40, Flags::control}, {0.1, 40, Flags::control | Flags::shift}},
         {40, Flags::control | Flags::shift, 1}},
        {"caps lock and other bits are dropped",
         {{0, 40, Flags::command | Flags::capsLock | Flags::numericPad | 0x1}},
         {40, Flags::command, 1}},
        {"bare key is accepted", {{0, 0, 0}}, {0, 0, 1}},
        {"Fn is kept", {{0, 3, Flags::function}}, {3, Flags::function, 1}},
    };
    // Every case starts a fresh capture. After the presses, the clock moves 0.5 s, past any
    // window, and pending work runs, so exactly one result must be delivered and the manager must
    // be idle again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captured_.clear();
        start();
        for (const auto& step : c.presses) {
            scheduler_.advanceSeconds(step.afterSeconds);
            EXPECT_EQ(press(step.keyCode, step.modifiers), step.consumed);
        }
        scheduler_.advanceSeconds(0.5);
        scheduler_.runPending();
        ASSERT_EQ(captured_.size(), 1u);
        EXPECT_EQ(captured_.front(), c.expected);
        EXPECT_TRUE(capture_.activeComponentId().isEmpty());
        EXPECT_EQ(capture_.currentTapCount(), 0);
    }
}

TEST_F(ShortcutCaptureTest, ConfirmsAfterTheWindowAndDeliversOnALaterTurn) {
    start();
    press(49, Flags::option);
    EXPECT_EQ(capture_.currentTapCount(), 1);
    scheduler_.advanceSeconds(0.399);
    EXPECT_EQ(capture_.activeComponentId(), QStringLiteral("録音"));

    // The timer fires at 0.4 s; the result is posted, so the state is already idle when it runs.
    scheduler_.advanceSeconds(0.001);
    EXPECT_TRUE(capture_.activeComponentId().isEmpty());
    scheduler_.runPending();
    ASSERT_EQ(captured_.size(), 1u);
    EXPECT_EQ(captured_[0], (Triple{49, Flags::option, 1}));
    // The log gives the modifiers in decimal: Option is 524288.
    EXPECT_TRUE(logs_.contains(
        QStringLiteral("Settings"), LogLevel::Info,
        QStringLiteral("ショートカット確定: keyCode=49, modifiers=524288, tapCount=1")));
}

TEST_F(ShortcutCaptureTest, ThirdTapConfirmsAtOnceAndAFourthIsNotConsumed) {
    start();
    EXPECT_TRUE(press(40, Flags::control));
    EXPECT_TRUE(press(40, Flags::control));
    // The third tap confirms without waiting for the window. The capture is then idle, so the
    // fourth press passes through, and advancing a further second yields no second result.
    EXPECT_TRUE(press(40, Flags::control));
    EXPECT_TRUE(capture_.activeComponentId().isEmpty());
    EXPECT_FALSE(press(40, Flags::control));
    scheduler_.runPending();
    EXPECT_EQ(captured_, (std::vector<Triple>{{40, Flags::control, 3}}));
    scheduler_.advanceSeconds(1);
    EXPECT_EQ(captured_.size(), 1u);
}

TEST_F(ShortcutCaptureTest, EscapeCancelsWhateverModifiersAreHeld) {
    for (const std::uint64_t mods : {std::uint64_t{0}, Flags::shift | Flags::command}) {
        cancelled_ = 0;
        start();
        press(49, Flags::option); // a pending combination is dropped as well
        // Key code 53 cancels whatever modifiers are held: none, or Shift with Command. The cancel
        // runs immediately, with no runPending. A local count of zero shows the monitor was
        // removed.
        EXPECT_TRUE(press(53, mods));
        EXPECT_EQ(cancelled_, 1);
        EXPECT_TRUE(capture_.activeComponentId().isEmpty());
        scheduler_.advanceSeconds(1);
        EXPECT_TRUE(captured_.empty());
        EXPECT_EQ(keys_.localCount(), 0u);
    }
}

TEST_F(ShortcutCaptureTest, ModifierKeysAreSwallowedWithoutCounting) {
    start();
    KeyDownEvent modifierKey;
    modifierKey.isModifierKey = true;
    modifierKey.modifiers = Flags::control;
    // A modifier-only key is consumed but starts no tap and no timer, so the capture is still
    // active five seconds later.
    EXPECT_TRUE(keys_.sendLocal(modifierKey));
    EXPECT_EQ(capture_.currentTapCount(), 0);
    scheduler_.advanceSeconds(5);
    EXPECT_EQ(capture_.activeComponentId(), QStringLiteral("録音"));
}

// A key the stored numbering has no code for could only be stored as some other key.
TEST_F(ShortcutCaptureTest, AKeyWithoutACodeEndsTheCaptureAsUnsupported) {
    int unsupported = 0;
    // This overload takes a fourth callback, which runs when a key arrives with no key code.
    capture_.startCapturing(
        QStringLiteral("録音"),
        [this](std::uint16_t k, std::uint64_t m, std::int64_t t) {
            captured_.push_back({k, m, t});
        },
        [this] { ++cancelled_; }, [&] { ++unsupported; });
    press(49, Flags::option); // a pending combination is dropped with it
    KeyDownEvent noCode;
    noCode.modifiers = Flags::control;
    // The key code is left unset. The capture ends through the unsupported callback alone: hotkeys
    // are resumed, the monitor is removed, and neither confirm nor cancel runs.
    EXPECT_TRUE(keys_.sendLocal(noCode));
    EXPECT_EQ(unsupported, 1);
    EXPECT_TRUE(capture_.activeComponentId().isEmpty());
    EXPECT_FALSE(hotkeys_.isSuspended());
    scheduler_.advanceSeconds(1);
    scheduler_.runPending();
    EXPECT_TRUE(captured_.empty());
    EXPECT_EQ(cancelled_, 0);
    EXPECT_EQ(keys_.localCount(), 0u);
}

TEST_F(ShortcutCaptureTest, ANewStartEndsTheRunningOneWithoutCallbacks) {
    start(QStringLiteral("A"));
    press(49, Flags::option);
    // Starting B while A has a tap pending replaces A. The tap count resets, one local monitor
    // remains rather than two, and A's tap never confirms, while B works as usual.
    start(QStringLiteral("B"));
    EXPECT_EQ(capture_.activeComponentId(), QStringLiteral("B"));
    EXPECT_EQ(capture_.currentTapCount(), 0);
    EXPECT_EQ(keys_.localCount(), 1u);
    scheduler_.advanceSeconds(1);
    EXPECT_TRUE(captured_.empty()); // A's pending tap never confirms
    press(9, Flags::control);
    scheduler_.advanceSeconds(0.5);
    scheduler_.runPending();
    EXPECT_EQ(captured_, (std::vector<Triple>{{9, Flags::control, 1}}));
}

TEST_F(ShortcutCaptureTest, SessionStopEndsOnlyItsOwnCapture) {
    // startCapturing returns a handle for its session. Stopping the stale first handle must not
    // end the second capture, even though both use the same id.
    const auto first = capture_.startCapturing(QStringLiteral("録音"), {}, {});
    const auto second = capture_.startCapturing(QStringLiteral("録音"), {}, {});
    capture_.stopCapturing(first);
    EXPECT_TRUE(capture_.isCapturing(second));
    capture_.stopCapturing(second);
    EXPECT_TRUE(capture_.activeComponentId().isEmpty());
    capture_.stopCapturing(); // idle: nothing changes
    EXPECT_TRUE(capture_.activeComponentId().isEmpty());
}

TEST_F(ShortcutCaptureTest, OurGrabsAreReleasedWhileCapturingAndTakenBackHoweverItEnds) {
    struct Ending {
        const char* name;
        std::function<void()> end;
    };
    // Each ending must give back the global hotkeys. The confirmed ending lifts the suspension
    // once the window passes, before any runPending.
    const std::vector<Ending> endings{
        {"confirmed",
         [this] {
             press(49, Flags::option);
             scheduler_.advanceSeconds(0.5);
         }},
        {"escape", [this] { press(53); }},
        {"stopped", [this] { capture_.stopCapturing(); }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        start();
        EXPECT_TRUE(hotkeys_.isSuspended());
        // Starting again while already capturing must not stack a second suspension that one
        // ending would fail to release.
        start(); // a restart does not suspend twice
        ending.end();
        EXPECT_FALSE(hotkeys_.isSuspended());
    }
    {
        // Destroying a manager in the middle of a capture also resumes the global hotkeys.
        ShortcutCaptureManager local(scheduler_, keys_, hotkeys_);
        local.startCapturing(QStringLiteral("x"), {}, {});
        EXPECT_TRUE(hotkeys_.isSuspended());
    }
    EXPECT_FALSE(hotkeys_.isSuspended());
}

} // namespace
} // namespace quillory
