// The Escape monitor against a real X server (private Xvfb with openbox), typed through XTest.
#include "platform/EscapeKeyMonitor.h"
#include "support/ActiveWidget.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "support/ForeignWindow.h"
#include "support/XTestKeyboard.h"

using namespace quillory;
using quillory::test::XTestKeyboard;

namespace {

// A text field that counts the Escape presses that reach it.
class EscapeCountingField : public QLineEdit {
public:
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape)
            ++escapes;
        QLineEdit::keyPressEvent(event);
    }
};

// Lets late deliveries arrive before counting what must not have changed: nothing tells that a
// delivery will not come, so only a while does.
void settle() {
    QTest::qWait(300);
}

} // namespace

TEST(EscapeKeyMonitorX11, EscapeInAnotherClientReachesMonitorAndWindow) {
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
    XTestKeyboard keyboard;
    test::ForeignWindow other(keyboard, XK_Escape);

    EscapeKeyMonitor monitor;
    int calls = 0;
    monitor.start([&] { ++calls; });

    keyboard.tap(XK_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1 && other.presses() == 1; }, 3000))
        << "calls " << calls << ", window " << other.presses();

    // Held down: the window sees the auto-repeats, the handler one press.
    keyboard.press(XK_Escape);
    QTest::qWait(1000); // held long enough for the keyboard to auto-repeat
    keyboard.release(XK_Escape);
    settle();
    EXPECT_EQ(calls, 2);
    EXPECT_GE(other.presses(), 2);

    // Other keys are not the monitor's business.
    keyboard.tap({XK_a, XK_space});
    settle();
    EXPECT_EQ(calls, 2);

    monitor.stop();
    const int before = other.presses();
    keyboard.tap(XK_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.presses() == before + 1; }, 3000));
    settle();
    EXPECT_EQ(calls, 2);
}

TEST(EscapeKeyMonitorX11, EscapeInOwnWindowIsSwallowedAndHandledOnce) {
    EscapeCountingField field;
    ASSERT_TRUE(test::showActive(field));
    XTestKeyboard keyboard;

    EscapeKeyMonitor monitor;
    int calls = 0;
    monitor.start([&] { ++calls; });

    keyboard.tap(XK_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 3000));
    keyboard.tap(XK_x);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("x"); }, 3000));
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(field.escapes, 0);

    monitor.stop();
    keyboard.tap(XK_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.escapes == 1; }, 3000));
    EXPECT_EQ(calls, 1);
}
