#include "common/NotificationCenter.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace quillory {
namespace {

TEST(NotificationCenter, PostingWithoutObserversDoesNothing) {
    NotificationCenter::defaultCenter().post(NotificationCenter::shortcutSettingsDidChange);
    NotificationCenter::defaultCenter().post("nobodyListens");
    EXPECT_STREQ(NotificationCenter::shortcutSettingsDidChange, "shortcutSettingsDidChange");
}

TEST(NotificationCenter, ObserversOfTheNameRunInOrderUntilUnsubscribed) {
    auto& center = NotificationCenter::defaultCenter();
    QStringList calls;
    auto first = center.addObserver(NotificationCenter::shortcutSettingsDidChange,
                                    [&] { calls << "first"; });
    auto second = center.addObserver(NotificationCenter::shortcutSettingsDidChange,
                                     [&] { calls << "second"; });
    auto other = center.addObserver("otherName", [&] { calls << "other"; });

    center.post(NotificationCenter::shortcutSettingsDidChange);
    first.cancel();
    center.post(NotificationCenter::shortcutSettingsDidChange);
    { Subscription gone = std::move(second); }
    center.post(NotificationCenter::shortcutSettingsDidChange);
    EXPECT_EQ(calls, (QStringList{"first", "second", "second"}));
}

TEST(NotificationCenter, AnObserverMayUnsubscribeAnotherDuringAPost) {
    auto& center = NotificationCenter::defaultCenter();
    int laterCalls = 0;
    Subscription later;
    auto earlier = center.addObserver("n", [&] { later.cancel(); });
    later = center.addObserver("n", [&] { ++laterCalls; });
    center.post("n");
    center.post("n");
    EXPECT_EQ(laterCalls, 0);
}

} // namespace
} // namespace quillory
