#include "HistoryTestSupport.h"

#include "models/DateGroupKey.h"
#include "support/VirtualScheduler.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillory;
using quillory::test::localTime;

namespace {

class DateGroupKeyTest : public ::testing::Test {
protected:
    void SetUp() override { sched.setCurrentDateTime(now); }

    test::ScopedTimeZone zone{"Asia/Tokyo"};
    test::VirtualScheduler sched;
    // Wednesday 10 December 2025, 14:30 local time.
    const QDateTime now = localTime(2025, 12, 10, 14, 30);
};

} // namespace

TEST_F(DateGroupKeyTest, SectionOfADate) {
    using Kind = DateGroupKey::Kind;
    const struct {
        QDateTime date;
        Kind kind;
    } cases[] = {
        {localTime(2025, 12, 10, 0, 0), Kind::Today},
        {localTime(2025, 12, 10, 23, 59), Kind::Today}, // later today still counts as today
        {localTime(2025, 12, 9, 23, 59), Kind::Yesterday},
        {localTime(2025, 12, 9, 0, 0), Kind::Yesterday},
        {localTime(2025, 12, 8, 23, 59), Kind::ThisWeek},
        // The week bound is the same clock time seven days ago, exclusive.
        {localTime(2025, 12, 3, 14, 30, 1), Kind::ThisWeek},
        {localTime(2025, 12, 3, 14, 30, 0), Kind::ThisMonth},
        // The month bound is the same clock time one month ago, exclusive.
        {localTime(2025, 11, 10, 14, 30, 1), Kind::ThisMonth},
        {localTime(2025, 11, 10, 14, 30, 0), Kind::Older},
        {localTime(2024, 3, 5, 9, 0), Kind::Older},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(DateGroupKey::from(c.date).kind(), c.kind);
    }
}

TEST_F(DateGroupKeyTest, TodayFollowsTheLocalTimeZone) {
    // 2025-12-10 16:00 UTC is already the 11th in Tokyo: tomorrow, not today.
    const QDateTime utcAfternoon(QDate(2025, 12, 10), QTime(16, 0), Qt::UTC);
    EXPECT_NE(DateGroupKey::from(utcAfternoon).kind(), DateGroupKey::Kind::Today);
    // 2025-12-09 20:00 UTC is 05:00 on the 10th in Tokyo.
    const QDateTime utcEvening(QDate(2025, 12, 9), QTime(20, 0), Qt::UTC);
    EXPECT_EQ(DateGroupKey::from(utcEvening).kind(), DateGroupKey::Kind::Today);
}

TEST_F(DateGroupKeyTest, MonthBoundClampsToTheLastDayOfAShorterMonth) {
    sched.setCurrentDateTime(localTime(2026, 3, 31, 12, 0));
    EXPECT_EQ(DateGroupKey::from(localTime(2026, 2, 28, 12, 0, 1)).kind(),
              DateGroupKey::Kind::ThisMonth);
    EXPECT_EQ(DateGroupKey::from(localTime(2026, 2, 28, 12, 0, 0)).kind(),
              DateGroupKey::Kind::Older);
}

TEST_F(DateGroupKeyTest, Titles) {
    EXPECT_EQ(DateGroupKey::today().displayTitle(), u"今日");
    EXPECT_EQ(DateGroupKey::yesterday().displayTitle(), u"昨日");
    EXPECT_EQ(DateGroupKey::thisWeek(localTime(2025, 12, 10, 9, 0)).displayTitle(),
              u"12月10日（水）");
    EXPECT_EQ(DateGroupKey::thisMonth(localTime(2025, 11, 3, 9, 0)).displayTitle(),
              u"11月3日（月）");
    EXPECT_EQ(DateGroupKey::older(localTime(2024, 3, 5, 9, 0)).displayTitle(), u"2024年3月");
    // The title shows the local day: 23:30 UTC is the next morning in Tokyo.
    EXPECT_EQ(DateGroupKey::thisWeek(QDateTime(QDate(2025, 12, 6), QTime(23, 30), Qt::UTC))
                  .displayTitle(),
              u"12月7日（日）");
    // A damaged row's date has no title.
    EXPECT_EQ(DateGroupKey::from(QDateTime()).displayTitle(), QString());
}

TEST_F(DateGroupKeyTest, EqualityAndHashFollowThePeriod) {
    // Same day four days ago: one section; two days: two sections.
    const auto morning = DateGroupKey::from(localTime(2025, 12, 6, 9, 0));
    const auto evening = DateGroupKey::from(localTime(2025, 12, 6, 17, 0));
    const auto dayBefore = DateGroupKey::from(localTime(2025, 12, 5, 17, 0));
    EXPECT_EQ(morning, evening);
    EXPECT_EQ(qHash(morning), qHash(evening));
    EXPECT_NE(morning, dayBefore);
    EXPECT_LT(morning, dayBefore); // the later day first

    // Older entries of one month share a section, titled by the month.
    const auto march5 = DateGroupKey::from(localTime(2024, 3, 5, 9, 0));
    const auto march28 = DateGroupKey::from(localTime(2024, 3, 28, 22, 0));
    EXPECT_EQ(march5, march28);
    EXPECT_EQ(qHash(march5), qHash(march28));
    EXPECT_EQ(march28.displayTitle(), u"2024年3月");
    EXPECT_LT(march5, DateGroupKey::from(localTime(2024, 2, 29, 9, 0)));

    // Same day but different cases are different sections.
    EXPECT_NE(DateGroupKey::thisWeek(localTime(2025, 12, 6)),
              DateGroupKey::thisMonth(localTime(2025, 12, 6)));
    EXPECT_EQ(DateGroupKey::today(), DateGroupKey::today());
    EXPECT_FALSE(DateGroupKey::today() < DateGroupKey::today());

    QSet<DateGroupKey> keys{morning, evening, dayBefore, march5, march28};
    EXPECT_EQ(keys.size(), 3);
}

TEST_F(DateGroupKeyTest, SortedOrder) {
    std::vector<DateGroupKey> keys{
        DateGroupKey::older(localTime(2024, 3, 5)),
        DateGroupKey::today(),
        DateGroupKey::thisMonth(localTime(2025, 11, 20)),
        DateGroupKey::yesterday(),
        DateGroupKey::thisWeek(localTime(2025, 12, 5)),
        DateGroupKey::older(localTime(2025, 1, 5)),
        DateGroupKey::thisWeek(localTime(2025, 12, 7)),
    };
    std::sort(keys.begin(), keys.end());
    std::vector<QString> titles;
    for (const auto& key : keys)
        titles.push_back(key.displayTitle());
    EXPECT_EQ(titles, (std::vector<QString>{"今日", "昨日", "12月7日（日）", "12月5日（金）",
                                            "11月20日（木）", "2025年1月", "2024年3月"}));
    EXPECT_TRUE(DateGroupKey::today() <= DateGroupKey::yesterday());
    EXPECT_TRUE(DateGroupKey::older(localTime(2024, 3, 5)) > DateGroupKey::yesterday());
    EXPECT_TRUE(DateGroupKey::today() >= DateGroupKey::today());
}
