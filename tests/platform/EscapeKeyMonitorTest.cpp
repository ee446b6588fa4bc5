/*
 * Drives EscapeKeyMonitor through a fake provider whose local and global key monitors the tests
 * feed by hand, reading back from each local send whether the press was swallowed. The fixture
 * builds one monitor on one provider and counts handler calls in calls. The tests cover a first
 * Escape that calls once, auto-repeats that are swallowed but not handled, other keys passing
 * through, a restart that keeps one monitor pair and the newer handler, and stop and destruction
 * unregistering both monitors. They also cover a handler that stops its own monitor, and logging.
 */
#include "platform/EscapeKeyMonitor.h"
#include "support/FakeKeyEventMonitorProvider.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace quillory;
using quillory::test::FakeKeyEventMonitorProvider;

namespace {

// 53 is Escape in the numbering QtLocalKeyMonitor::virtualKeyCode produces; the second field marks
// an auto-repeat.
const KeyDownEvent escape{53, false};
const KeyDownEvent escapeRepeat{53, true};
const KeyDownEvent keyA{0, false};
// A key with no code, as QtLocalKeyMonitor reports for keys such as Print.
const KeyDownEvent unknownKey{std::nullopt, false};

class EscapeKeyMonitorTest : public ::testing::Test {
protected:
    FakeKeyEventMonitorProvider provider;
    // Declared after provider, so it is built on a live provider and destroyed before it.
    EscapeKeyMonitor monitor{provider};
    int calls = 0;
};

} // namespace

TEST_F(EscapeKeyMonitorTest, EscapeInOwnWindowCallsOnceAndIsSwallowed) {
    monitor.start([&] { ++calls; });
    EXPECT_TRUE(provider.sendLocal(escape));
    EXPECT_EQ(calls, 1);
}

TEST_F(EscapeKeyMonitorTest, EscapeInAnotherApplicationCallsOnce) {
    monitor.start([&] { ++calls; });
    provider.sendGlobal(escape);
    EXPECT_EQ(calls, 1);
}

TEST_F(EscapeKeyMonitorTest, OtherKeysAreNeitherSwallowedNorHandled) {
    monitor.start([&] { ++calls; });
    // 0 is A and 49 is Space in that numbering; none of these may be swallowed or reach the
    // handler.
    for (const auto& event : {keyA, unknownKey, KeyDownEvent{49, false}}) {
        EXPECT_FALSE(provider.sendLocal(event));
        provider.sendGlobal(event);
    }
    EXPECT_EQ(calls, 0);
}

TEST_F(EscapeKeyMonitorTest, AutoRepeatIsSwallowedButCallsNothing) {
    monitor.start([&] { ++calls; });
    // Only the first press calls; its repeats are still swallowed in our window, and a global
    // repeat is ignored, so calls stays 1.
    EXPECT_TRUE(provider.sendLocal(escape));
    EXPECT_TRUE(provider.sendLocal(escapeRepeat));
    provider.sendGlobal(escapeRepeat);
    EXPECT_EQ(calls, 1);
}

TEST_F(EscapeKeyMonitorTest, StartTwiceKeepsOnePairAndTheSecondHandler) {
    int first = 0;
    monitor.start([&] { ++first; });
    monitor.start([&] { ++calls; });
    // A second start leaves exactly one local and one global monitor registered, and Escape from
    // either reaches only the newer handler: first 0, calls 2.
    EXPECT_EQ(provider.localCount(), 1u);
    EXPECT_EQ(provider.globalCount(), 1u);
    provider.sendGlobal(escape);
    EXPECT_TRUE(provider.sendLocal(escape));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(calls, 2);
}

TEST_F(EscapeKeyMonitorTest, AfterStopEscapeCallsNothingAndPassesThrough) {
    // Stopping a monitor that was never started must do nothing.
    monitor.stop(); // never started: nothing happens
    monitor.start([&] { ++calls; });
    EXPECT_TRUE(monitor.isMonitoring());
    monitor.stop();
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_EQ(provider.localCount(), 0u);
    EXPECT_EQ(provider.globalCount(), 0u);
    // Unregistered, the local monitor no longer swallows, so Escape reaches the window.
    EXPECT_FALSE(provider.sendLocal(escape));
    provider.sendGlobal(escape);
    EXPECT_EQ(calls, 0);
}

TEST_F(EscapeKeyMonitorTest, HandlerMayStopTheMonitor) {
    monitor.start([&] {
        ++calls;
        monitor.stop();
    });
    // The handler stops the monitor from inside its own call, so the second Escape passes through
    // and calls stays 1.
    EXPECT_TRUE(provider.sendLocal(escape));
    EXPECT_FALSE(provider.sendLocal(escape));
    EXPECT_EQ(calls, 1);
}

TEST_F(EscapeKeyMonitorTest, SwallowsEscapeEvenWithoutHandler) {
    // A null handler still swallows Escape.
    monitor.start(nullptr);
    EXPECT_TRUE(provider.sendLocal(escape));
}

TEST_F(EscapeKeyMonitorTest, DestroyingRemovesTheMonitors) {
    {
        // A second monitor on the same provider; leaving the scope must unregister both of its
        // monitors.
        EscapeKeyMonitor other(provider);
        other.start([&] { ++calls; });
        EXPECT_EQ(provider.localCount(), 1u);
    }
    EXPECT_EQ(provider.localCount(), 0u);
    EXPECT_EQ(provider.globalCount(), 0u);
    provider.sendGlobal(escape);
    EXPECT_EQ(calls, 0);
}

TEST_F(EscapeKeyMonitorTest, StartIsLogged) {
    test::LogCapture logs;
    monitor.start([] {});
    EXPECT_TRUE(logs.contains(QStringLiteral("Recording"), LogLevel::Debug,
                              QStringLiteral("エスケープキー監視を開始しました")));
    // Stop must log nothing at all.
    logs.clear();
    monitor.stop();
    EXPECT_TRUE(logs.lines().isEmpty());
}
