/*
 * Tests the shared default NotificationCenter. Posting a name runs the observers added for that
 * name in the order they were added. An observer stops once its Subscription is cancelled or
 * destroyed, even when another observer cancels it in the middle of a post.
 */
#include "common/NotificationCenter.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace quillory {
namespace {

TEST(NotificationCenter, PostingWithoutObserversDoesNothing) {
    NotificationCenter::defaultCenter().post(NotificationCenter::shortcutSettingsChanged);
    NotificationCenter::defaultCenter().post("nobodyListens");
    EXPECT_STREQ(NotificationCenter::shortcutSettingsChanged, "shortcutSettingsDidChange");
}

TEST(NotificationCenter, ObserversOfTheNameRunInOrderUntilUnsubscribed) {
    auto& center = NotificationCenter::defaultCenter();
    QStringList calls;
    auto first =
        center.addObserver(NotificationCenter::shortcutSettingsChanged, [&] { calls << "first"; });
    auto second =
        center.addObserver(NotificationCenter::shortcutSettingsChanged, [&] { calls << "second"; });
    auto other = center.addObserver("otherName", [&] { calls << "other"; });

    center.post(NotificationCenter::shortcutSettingsChanged);
    first.cancel();
    center.post(NotificationCenter::shortcutSettingsChanged);
    { Subscription gone = std::move(second); }
    center.post(NotificationCenter::shortcutSettingsChanged);
    EXPECT_EQ(calls, (QStringList{"first", "second", "second"}));
}

TEST(NotificationCenter, AnObserverMayUnsubscribeAnotherDuringAPost) {
    auto& center = NotificationCenter::defaultCenter();
    int laterCalls = 0;
    Subscription later;
    // earlier is added first, so it runs first and cancels later before later's turn in the same
    // post; later therefore never runs.
    auto earlier = center.addObserver("n", [&] { later.cancel(); });
    later = center.addObserver("n", [&] { ++laterCalls; });
    center.post("n");
    center.post("n");
    EXPECT_EQ(laterCalls, 0);
}

} // namespace
} // namespace quillory
