#include "common/Published.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillory {
namespace {

TEST(Published, SubscriberGetsCurrentValueThenEveryAssignmentBeforeItIsStored) {
    Published<int> value(1);
    std::vector<std::pair<int, int>> seen; // (handed, read back at that moment)
    auto subscription = value.subscribe([&](const int& v) { seen.emplace_back(v, value.get()); });
    value = 2;
    value = 2; // unchanged, still delivered
    value.set(3);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {2, 2}, {3, 2}}));
    EXPECT_EQ(value.get(), 3);
}

TEST(Published, SubscribersRunInOrderAndStopWhenTheirSubscriptionEnds) {
    Published<QString> text;
    QStringList calls;
    auto first = text.subscribe([&](const QString& v) { calls << "first " + v; });
    std::optional<Subscription> second =
        text.subscribe([&](const QString& v) { calls << "second " + v; });
    calls.clear();
    text = "a";
    second.reset();
    text = "b";
    first.cancel();
    text = "c";
    EXPECT_EQ(calls, (QStringList{"first a", "second a", "first b"}));
    EXPECT_EQ(text.subscriberCount(), 0u);
}

TEST(Published, SubscribingOrCancellingInsideACallbackIsSafe) {
    Published<int> value(0);
    std::vector<int> late;
    Subscription lateSubscription;
    Subscription self;
    int selfCalls = 0;
    self = value.subscribe([&](const int& v) {
        ++selfCalls;
        if (v == 1) {
            self.cancel(); // cancels itself during delivery
            lateSubscription = value.subscribe([&](const int& w) { late.push_back(w); });
        }
    });
    value = 1;
    value = 2;
    EXPECT_EQ(selfCalls, 2); // on subscribing, then for 1
    // Subscribed during the delivery of 1: called at once with the value not yet stored (0),
    // not again for the same assignment, then for 2.
    EXPECT_EQ(late, (std::vector<int>{0, 2}));
}

TEST(Published, SubscriptionMayOutliveThePublisher) {
    Subscription subscription;
    {
        Published<int> value(5);
        subscription = value.subscribe([](const int&) {});
    }
    subscription.cancel(); // nothing left to detach from; must not touch freed memory
    EXPECT_FALSE(subscription.isActive());
}

} // namespace
} // namespace quillory
