/*
 * Checks QtLocalKeyMonitor, which hands key presses sent to Qt windows to its callback as a
 * KeyDownEvent and swallows a press when the callback returns true. Events go straight through
 * QCoreApplication::sendEvent, so no real keyboard is involved, and RecordingWindow shows which
 * presses and releases got through. Further tests fix the mapping from Qt keys to the settings'
 * key numbering, the modifiers reported, removal from inside the callback, and that the release of
 * a swallowed press is swallowed even once the monitor is gone.
 */
#include "platform/QtLocalKeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

using namespace quillory;

namespace {

// A window that records the keys that reach it.
class RecordingWindow : public QWindow {
public:
    // Qt key of each press that reached the window, in order.
    std::vector<int> keys;
    // Qt key of each release that reached the window, in order.
    std::vector<int> releases;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
    void keyReleaseEvent(QKeyEvent* event) override { releases.push_back(event->key()); }
};

// Sends an unmodified press with no text.
void press(QObject* receiver, int key, bool autoRepeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(receiver, &event);
}

void send(QObject* receiver, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
          bool autoRepeat = false) {
    QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
    QCoreApplication::sendEvent(receiver, &event);
}

} // namespace

TEST(QtLocalKeyMonitor, SeesEachPressOnceAndSwallowsWhatItIsToldTo) {
    RecordingWindow window;
    std::vector<KeyDownEvent> seen;
    // Swallows only code 53, Escape, so of the four presses just A and Print reach the window.
    auto monitor = std::make_unique<QtLocalKeyMonitor>([&](const KeyDownEvent& event) {
        seen.push_back(event);
        return event.keyCode == 53u;
    });

    press(&window, Qt::Key_Escape);
    press(&window, Qt::Key_A);
    // A repeated Escape is reported with isRepeat set and is swallowed like the first.
    press(&window, Qt::Key_Escape, true);
    // Print has no code, so it is reported as nullopt and passes through.
    press(&window, Qt::Key_Print);

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].keyCode, 53u);
    EXPECT_FALSE(seen[0].isRepeat);
    EXPECT_EQ(seen[1].keyCode, 0u);
    EXPECT_TRUE(seen[2].isRepeat);
    EXPECT_EQ(seen[3].keyCode, std::nullopt);
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_A, Qt::Key_Print}));

    // Presses passed on to objects inside a window were already seen at the window.
    QObject item;
    // The item is no window, and its press is not reported a second time.
    press(&item, Qt::Key_Escape);
    EXPECT_EQ(seen.size(), 4u);

    // Once the monitor is destroyed, Escape reaches the window again.
    monitor.reset();
    press(&window, Qt::Key_Escape);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(window.keys.back(), Qt::Key_Escape);
}

TEST(QtLocalKeyMonitor, KeyCodesOfTheSettingsNumbering) {
    // Codes follow the settings' numbering, not Qt's values: Escape 53, Space 49, Return 36.
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_Escape), 53u);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_Space), 49u);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_Return), 36u);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_V), 9u);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_A), 0u);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_Tab), 48u);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_1), 18u);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_F5), 96u);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_F20), 90u);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_Delete), 117u);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_Backspace), 51u);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_Insert), 114u);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_Left), 123u);
    // The keypad's keys are its own, with NumLock on or off.
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_1, true), 83u);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_End, true), 83u);
    // Enter is 76 even without the keypad flag, apart from Return's 36.
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_Enter), 76u);
    // Keys the numbering lacks give nullopt rather than a guess.
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_Print), std::nullopt);
    EXPECT_EQ(QtLocalKeyMonitor::virtualKeyCode(Qt::Key_Menu), std::nullopt);
}

TEST(QtLocalKeyMonitor, HandlerMayRemoveItsOwnMonitor) {
    RecordingWindow window;
    std::unique_ptr<QtLocalKeyMonitor> monitor;
    int calls = 0;
    // The callback resets the pointer that owns its own monitor mid-call; the monitor must survive
    // this, so the second Escape passes through and the window sees one Escape.
    monitor = std::make_unique<QtLocalKeyMonitor>([&](const KeyDownEvent&) {
        ++calls;
        monitor.reset();
        return true;
    });
    press(&window, Qt::Key_Escape);
    press(&window, Qt::Key_Escape);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_Escape}));
}

TEST(QtLocalKeyMonitor, ReportsModifiersAndModifierKeys) {
    RecordingWindow window;
    std::vector<KeyDownEvent> seen;
    QtLocalKeyMonitor monitor([&](const KeyDownEvent& event) {
        seen.push_back(event);
        return false;
    });
    // A lone Control press is flagged as a modifier key and has no code.
    send(&window, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    send(&window, QEvent::KeyPress, Qt::Key_K,
         Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier |
             Qt::KeypadModifier);
    send(&window, QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].isModifierKey);
    EXPECT_EQ(seen[0].keyCode, std::nullopt);
    EXPECT_FALSE(seen[1].isModifierKey);
    EXPECT_EQ(seen[1].keyCode, 40u);
    // Four held modifiers give four bits; KeypadModifier adds none.
    EXPECT_EQ(seen[1].modifiers, 0x20000u | 0x40000u | 0x80000u | 0x100000u);
    // Without an X keycode a shifted symbol has no key of its own.
    EXPECT_EQ(seen[2].keyCode, std::nullopt);
}

TEST(QtLocalKeyMonitor, TheReleaseOfASwallowedPressIsSwallowedToo) {
    RecordingWindow window;
    auto monitor = std::make_unique<QtLocalKeyMonitor>(
        [](const KeyDownEvent& event) { return event.keyCode == 49u; });
    // Space, 49, is swallowed; the monitor is destroyed before the key comes up, yet its release
    // is swallowed too, and the next press and release reach the window once each.
    send(&window, QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    // The monitor may be gone by the time the key comes up (the press ended a capture).
    monitor.reset();
    send(&window, QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    send(&window, QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    send(&window, QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_Space}));
    EXPECT_EQ(window.releases, (std::vector<int>{Qt::Key_Space}));
}
