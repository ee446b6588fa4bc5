// The X server going away under our own connections (the session ends, the display server
// restarts): noted once, and the process goes on, where Xlib would end it from whichever thread
// noticed. The server is a private Xvfb of this test, ended under the connections.
#include "platform/X11ConnectionLoss.h"
#include "platform/X11Connection.h"
#include "platform/X11EventConnection.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

using namespace quillory;

namespace {

// An Xvfb of its own, named in $DISPLAY while it lives.
class PrivateServer {
public:
    PrivateServer()
        : previous_(qgetenv("DISPLAY")) {
        // It writes its display number to the descriptor given: standard output.
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                       QStringLiteral("-displayfd"), QStringLiteral("1")});
        if (!server_.waitForStarted(10000) ||
            !QTest::qWaitFor([this] { return server_.canReadLine(); }, 30000))
            return;
        display_ = ':' + QString::fromLatin1(server_.readLine().trimmed());
        qputenv("DISPLAY", display_.toLatin1());
    }
    ~PrivateServer() {
        end();
        qputenv("DISPLAY", previous_);
    }
    bool isRunning() const { return !display_.isEmpty(); }
    void end() {
        server_.kill();
        server_.waitForFinished(10000);
    }

private:
    QByteArray previous_;
    QProcess server_;
    QString display_;
};

} // namespace

TEST(X11ConnectionLossTest, TheServerGoingAwayIsNotedOnceAndEveryConnectionGoesOn) {
    // As Qt's X11 plugin does in the program: connections then carry locks between threads.
    XInitThreads();
    PrivateServer server;
    ASSERT_TRUE(server.isRunning());
    std::atomic<int> losses{0};
    X11ConnectionLoss::setHandler([&] { ++losses; });

    X11EventConnection events;
    ASSERT_TRUE(events.isOpen());
    events.start([](Display*, XEvent&) {});
    X11Connection requests;
    ASSERT_TRUE(requests.open());
    ASSERT_TRUE(requests.sync());
    EXPECT_FALSE(X11ConnectionLoss::hasHappened());

    server.end();
    // The event thread notices on its own and ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.isLost(); }, 30000));
    // The other connection notices at its next request.
    EXPECT_FALSE(requests.sync());
    EXPECT_TRUE(X11ConnectionLoss::isLost(requests.display()));
    EXPECT_TRUE(X11ConnectionLoss::hasHappened());
    EXPECT_EQ(losses.load(), 1);

    // Later requests from this thread, on the connection whose loss the event thread noticed,
    // return (they do not wait for a lock the dead connection still holds).
    events.run([](Display* display) { XSync(display, False); });
    events.stop();
    X11ConnectionLoss::setHandler({});
}

namespace {

int earlierHandler(Display*) {
    std::fprintf(stderr, "the earlier handler heard of the loss\n");
    std::_Exit(0);
}

// Another library's handler, installed after ours, that passes on what it does not know.
XIOErrorHandler passedTo = nullptr;
int passingHandler(Display* display) {
    std::fprintf(stderr, "a later handler passed it on\n");
    return passedTo(display);
}

} // namespace

// The loss of a connection that is none of ours goes down the chain of handlers to the one that
// was there before ours, even when a later handler passes it on to ours; every new connection of
// ours leaves that chain as it is.
TEST(X11ConnectionLossTest, AnotherConnectionsLossReachesTheEarlierHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PrivateServer server;
            XSetIOErrorHandler(&earlierHandler);
            X11Connection first;
            const bool firstOpen = first.open();
            passedTo = XSetIOErrorHandler(&passingHandler);
            X11Connection second;
            const bool secondOpen = second.open();
            Display* foreign = XOpenDisplay(nullptr);
            server.end();
            if (!firstOpen || !secondOpen || !foreign)
                std::_Exit(3);
            XSync(foreign, False);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(0),
        "^a later handler passed it on\nthe earlier handler heard of the loss\n$");
}
