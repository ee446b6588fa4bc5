// Termination signals reach the main thread as calls, and their default actions come back after.
#include "platform/TerminationSignals.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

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
