// Termination signals reach the main thread as calls, and their default actions come back after;
// a main thread that never comes to one does not keep the program from ending.
#include "platform/TerminationSignals.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>

using namespace quillory;

namespace {

bool isDefaultAction(int signal) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

} // namespace

TEST(TerminationSignalsTest, EachSignalBecomesOneCallThenTheDefaultReturns) {
    {
        std::vector<int> received;
        TerminationSignals handler([&](int signal) { received.push_back(signal); });
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            received.clear();
            ASSERT_EQ(raise(signal), 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 5000));
            EXPECT_EQ(received, std::vector<int>{signal});
            EXPECT_FALSE(isDefaultAction(signal));
        }
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        EXPECT_TRUE(isDefaultAction(signal));
}

// A main thread held up where it stands (a start waiting in a call that does not return) never
// comes to the signal: once the bound has passed, the program is ended without it.
TEST(TerminationSignalsTest, AMainThreadThatNeverComesToASignalIsEndedWithoutIt) {
    std::promise<int> ended;
    std::future<int> end = ended.get_future();
    std::vector<int> received;
    {
        TerminationSignals handler([&](int signal) { received.push_back(signal); },
                                   std::chrono::milliseconds(0),
                                   [&](int signal) { ended.set_value(signal); });
        ASSERT_EQ(raise(SIGTERM), 0);
        // This thread serves no events meanwhile, as a start held up would not.
        ASSERT_EQ(end.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(end.get(), SIGTERM);
    }
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(isDefaultAction(SIGTERM));
}
