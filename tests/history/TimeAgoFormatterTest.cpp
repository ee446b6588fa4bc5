/*
 * Checks TimeAgoFormatter::format against the virtual scheduler's clock: the second-exact edges
 * between the relative-time forms, truncation of partial seconds, and an empty result for an
 * invalid date or a gap too large for 64 bits.
 */
#include "models/TimeAgoFormatter.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quillory;

TEST(TimeAgoFormatter, Boundaries) {
    test::VirtualScheduler sched;
    // Each case subtracts its offset from this virtual time, so pairs such as 3599 and 3600 land
    // exactly on either side of a boundary.
    const QDateTime now = sched.currentDateTime();
    const struct {
        qint64 secondsAgo;
        const char* expected;
    } cases[] = {
        {0, "たった今"},
        {59, "たった今"},
        {60, "1分前"},
        {3599, "59分前"},
        {3600, "約1時間前"},
        {86399, "約23時間前"},
        {86400, "1日前"},
        {604799, "6日前"},
        {604800, "1週間前"},
        {2419199, "3週間前"},
        // 28 and 29 days keep the week form up to a full 30-day month.
        {2419200, "4週間前"},
        {2591999, "4週間前"},
        {2592000, "1ヶ月前"},
        {5184000, "2ヶ月前"},
        {400LL * 86400, "13ヶ月前"},
        {-3600, "たった今"}, // in the future
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        EXPECT_EQ(TimeAgoFormatter::format(now.addSecs(-c.secondsAgo)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(TimeAgoFormatter, TruncatesPartialSecondsAndFollowsTheVirtualClock) {
    test::VirtualScheduler sched;
    const QDateTime created = sched.currentDateTime();
    // At 59.999 s the text is still the under-a-minute form, so fractions are dropped rather than
    // rounded; the next 0.001 s reaches exactly 60.
    sched.advanceSeconds(59.999);
    EXPECT_EQ(TimeAgoFormatter::format(created), u"たった今");
    sched.advanceSeconds(0.001);
    EXPECT_EQ(TimeAgoFormatter::format(created), u"1分前");
}

TEST(TimeAgoFormatter, NoTextForAnUnrepresentableDate) {
    test::VirtualScheduler sched;
    EXPECT_EQ(TimeAgoFormatter::format(QDateTime()), QString());
    // Far enough apart that the difference of the two times would not fit 64 bits.
    const auto farPast =
        QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2 - 10, Qt::UTC);
    const auto farFuture =
        QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max() / 2 + 10, Qt::UTC);
    ASSERT_TRUE(farPast.isValid());
    ASSERT_TRUE(farFuture.isValid());
    // The second argument is the reference time; the gap of about 2^63 ms overflows a signed
    // 64-bit difference.
    EXPECT_EQ(TimeAgoFormatter::format(farPast, farFuture), QString());
}
