/*
 * Checks how raw database counts become the figures shown to the user and how those figures are
 * formatted. makeStats turns DatabaseStats into HistoryStats for a typing speed of 40 characters a
 * minute, and the formatters render minutes, hours, days and character counts. A locale with a
 * comma decimal mark must not change their output. The provider tests open a real manager on a
 * fresh folder and let the virtual scheduler deliver the stats reply. They check the loading
 * state, the change signal, reloads, and a provider destroyed before the reply arrives.
 */
#include "HistoryTestSupport.h"

#include "managers/HistoryStatsProvider.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

using namespace quillory;

namespace {

// Each helper fills only the fields a test varies and leaves the rest default.
HistoryManager::DatabaseStats counts(std::int64_t characters, double seconds) {
    HistoryManager::DatabaseStats stats;
    stats.totalCharacters = characters;
    stats.totalAudioDuration = seconds;
    return stats;
}

HistoryStats savedSeconds(double seconds) {
    HistoryStats stats;
    stats.timeSavedSeconds = seconds;
    return stats;
}

HistoryStats characters(std::int64_t n) {
    HistoryStats stats;
    stats.totalCharacters = n;
    return stats;
}

} // namespace

TEST(HistoryStats, TimeSavedAndWordsPerMinute) {
    const double inf = std::numeric_limits<double>::infinity();
    // At 40 characters a minute, 120 characters take 180 s to type, so 60 s of dictation saves 120
    // s. The rate is half the characters per dictated minute, with at least one minute. At -inf
    // the saved time drops to 0, but the one-minute floor still gives 100 characters a rate of 50.
    const struct {
        std::int64_t characters;
        double seconds;
        double saved;
        std::int64_t wordsPerMinute;
    } cases[] = {
        {0, 0, 0, 0},
        {120, 60, 120, 60},
        {120, 30, 150, 60}, // under a minute of dictation counts as one minute
        {2400, 600, 3000, 120},
        {900, 1350, 0, 20}, // typing would not have been slower
        {900, 5000, 0, 5},  // never negative
        {7, 0, 10.5, 3},    // the rate is truncated toward zero
        // A damaged duration sum yields zeros, never an out-of-range integer conversion.
        {100, inf, 0, 0},
        {100, -inf, 0, 50},
        {100, std::nan(""), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.characters) + " characters, " + std::to_string(c.seconds) +
                     " s");
        const HistoryStats stats =
            HistoryStatsProvider::makeStats(counts(c.characters, c.seconds), 40.0);
        EXPECT_DOUBLE_EQ(stats.timeSavedSeconds, c.saved);
        EXPECT_EQ(stats.wordsPerMinute, c.wordsPerMinute);
        EXPECT_EQ(stats.totalCharacters, c.characters);
    }
}

TEST(HistoryStats, CountsAreTakenOverUnchanged) {
    HistoryManager::DatabaseStats db;
    // A total beyond 32 bits must survive the conversion intact.
    db.totalEntries = 5'000'000'000LL; // beyond 32 bits
    db.totalCharacters = 12;
    db.todayEntries = 1;
    db.weekEntries = 2;
    db.monthEntries = 3;
    const HistoryStats stats = HistoryStatsProvider::makeStats(db, 40.0);
    EXPECT_EQ(stats.totalEntries, 5'000'000'000LL);
    EXPECT_EQ(stats.todayEntries, 1);
    EXPECT_EQ(stats.weekEntries, 2);
    EXPECT_EQ(stats.monthEntries, 3);
}

TEST(HistoryStats, DaysSavedFormatted) {
    const struct {
        double seconds;
        // Below an hour, whole minutes, with half a minute rounding to the even side: 30 s gives 0
        // and 90 s gives 2, and 3599 s reads 60分. From an hour, hours to one decimal, so 28799 s
        // rounds to 8.0. From 28800 s, an eight-hour day, days to one decimal.
        const char* expected;
    } cases[] = {
        {0, "0分"},       {-30, "0分"},      {120, "2分"},       {3000, "50分"},
        {3599, "60分"},   {3600, "1.0時間"}, {27000, "7.5時間"}, {28799, "8.0時間"},
        {28800, "1.0日"}, {43200, "1.5日"},  {29, "0分"},        {30, "0分"},
        {90, "2分"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(savedSeconds(c.seconds).daysSavedFormatted(), QString::fromUtf8(c.expected))
            << c.seconds;
    // An infinite saving renders as empty text.
    EXPECT_EQ(savedSeconds(std::numeric_limits<double>::infinity()).daysSavedFormatted(),
              QString());
}

TEST(HistoryStats, TotalCharactersFormatted) {
    const struct {
        std::int64_t n;
        // Below 1000 the number is shown as is. Up to 9999 it is shown in thousands to one
        // decimal, where 9999 rounds to 10.0K. From 10000 it is shown in units of 万.
        const char* expected;
    } cases[] = {
        {0, "0"},        {999, "999"},     {1000, "1.0K"},     {1540, "1.5K"},
        {9999, "10.0K"}, {10000, "1.0万"}, {123456, "12.3万"}, {5'000'000'000LL, "500000.0万"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(characters(c.n).totalCharactersFormatted(), QString::fromUtf8(c.expected)) << c.n;
}

// Under a locale whose decimal mark is a comma (the C library's numbers follow LC_NUMERIC, which
// Qt sets from the environment), the figures still use ".". The machine may have no such locale
// installed: the numeric part of German's is compiled into a temporary folder.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QFile source(folder.filePath(QStringLiteral("de_DE.src")));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        // Only LC_NUMERIC is defined: a comma decimal mark with dot grouping.
        source.write("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n"
                     "END LC_NUMERIC\n");
        source.close();
        QProcess compile;
        // -c: the other categories are left undefined on purpose (a warning, exit status 1).
        compile.start(QStringLiteral("localedef"),
                      {QStringLiteral("-c"), QStringLiteral("-i"), source.fileName(),
                       folder.filePath(QStringLiteral("de_DE"))});
        // Only that localedef finished is asserted, not its exit status, because -c still exits
        // with 1. A failed compile shows up in the setlocale check below.
        ASSERT_TRUE(compile.waitForFinished(60000));
        const char* previousPath = std::getenv("LOCPATH");
        hadLocPath = previousPath != nullptr;
        if (previousPath)
            savedLocPath = previousPath;
        // The current numeric locale and LOCPATH are saved so that TearDown can restore both.
        savedNumeric = std::setlocale(LC_NUMERIC, nullptr);
        // LOCPATH makes setlocale look for locales in the temporary folder.
        setenv("LOCPATH", folder.path().toLocal8Bit().constData(), 1);
        ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE"), nullptr)
            << compile.readAllStandardError().toStdString();
        char sample[16];
        std::snprintf(sample, sizeof sample, "%.1f", 1.5);
        ASSERT_STREQ(sample, "1,5"); // the locale is in force
    }
    void TearDown() override {
        std::setlocale(LC_NUMERIC, savedNumeric.c_str());
        if (hadLocPath)
            setenv("LOCPATH", savedLocPath.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }

    QTemporaryDir folder;
    std::string savedNumeric;
    std::string savedLocPath;
    bool hadLocPath = false;
};

TEST_F(CommaLocale, FiguresKeepTheDecimalPoint) {
    const struct {
        HistoryStats stats;
        // The formatter each case calls, chosen through a member pointer.
        QString (HistoryStats::*text)() const;
        const char* expected;
    } cases[] = {
        {characters(1540), &HistoryStats::totalCharactersFormatted, "1.5K"},
        {characters(25000), &HistoryStats::totalCharactersFormatted, "2.5万"},
        {characters(999), &HistoryStats::totalCharactersFormatted, "999"},
        {savedSeconds(5400), &HistoryStats::daysSavedFormatted, "1.5時間"},
        {savedSeconds(43200), &HistoryStats::daysSavedFormatted, "1.5日"},
        {savedSeconds(3000), &HistoryStats::daysSavedFormatted, "50分"},
    };
    for (const auto& c : cases)
        EXPECT_EQ((c.stats.*c.text)(), QString::fromUtf8(c.expected)) << c.expected;
}

class HistoryStatsProviderTest : public ::testing::Test {
protected:
    void settle() {
        manager->waitUntilIdle();
        sched.runPending();
    }

    test::ScopedTimeZone zone{"Asia/Tokyo"};
    test::VirtualScheduler sched;
    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("stats"));
    std::unique_ptr<HistoryManager> manager;
};

TEST_F(HistoryStatsProviderTest, EmptyHistoryGivesZeros) {
    manager = std::make_unique<HistoryManager>(folder);
    HistoryStatsProvider provider(*manager);
    // The provider is loading from construction and reports the default typing speed of 40 before
    // any reply.
    EXPECT_TRUE(provider.isLoading());
    EXPECT_EQ(provider.averageTypingSpeed(), 40.0);
    ASSERT_TRUE(sched.runUntil([&] { return !provider.isLoading(); }));
    EXPECT_EQ(provider.stats(), HistoryStats());
    EXPECT_EQ(provider.stats().daysSavedFormatted(), u"0分");
    EXPECT_EQ(provider.stats().totalCharactersFormatted(), u"0");
}

TEST_F(HistoryStatsProviderTest, FiguresAreTakenOnceFromTheDatabase) {
    // Noon, so now - 60 falls on today.
    sched.setCurrentDateTime(test::localTime(2026, 1, 15, 12, 0));
    {
        manager = std::make_unique<HistoryManager>(folder);
        settle();
        manager.reset();
        test::RawDatabase raw(folder + QStringLiteral("/history.db"));
        const double now = HistoryEntry::secondsSince1970(sched.currentDateTime());
        // 2,400 characters over 600 seconds, spread over today, this week and long ago.
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QString(1200, u'あ'), now - 60,
                   std::nullopt, std::nullopt, 300.0);
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QString(1000, u'x'),
                   now - 3 * 86400, std::nullopt, std::nullopt, 300.0);
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QString(200, u'y'),
                   now - 400 * 86400);
    }
    manager = std::make_unique<HistoryManager>(folder);
    test::LogCapture logs;
    HistoryStatsProvider provider(*manager);
    ASSERT_TRUE(sched.runUntil([&] { return !provider.isLoading(); }));
    const HistoryStats& stats = provider.stats();
    EXPECT_EQ(stats.totalEntries, 3);
    EXPECT_EQ(stats.totalCharacters, 2400);
    EXPECT_DOUBLE_EQ(stats.timeSavedSeconds, 3000);
    EXPECT_EQ(stats.wordsPerMinute, 120);
    EXPECT_EQ(stats.todayEntries, 1);
    EXPECT_EQ(stats.weekEntries, 2);
    EXPECT_EQ(stats.monthEntries, 2);
    EXPECT_EQ(stats.daysSavedFormatted(), u"50分");
    EXPECT_EQ(stats.totalCharactersFormatted(), u"2.4K");
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Debug,
                              QStringLiteral("DB統計を反映: 2400文字, 3000.000000秒節約, 全3件")))
        << logs.lines().join('\n').toStdString();

    // Later dictations do not change the figures.
    manager->addEntry(QStringLiteral("more"));
    settle();
    // The provider holds the figures from its single load, so the new row does not reach them.
    EXPECT_EQ(provider.stats().totalEntries, 3);
    EXPECT_FALSE(provider.isLoading());
}

// The information page reloads the figures each time it is shown, through the provider's port,
// and hears of the figures only when they differ.
TEST_F(HistoryStatsProviderTest, AReloadTellsThePageOfNewFigures) {
    manager = std::make_unique<HistoryManager>(folder);
    HistoryStatsProvider provider(*manager);
    UsageStatsPort& port = provider;
    std::vector<std::int64_t> told;
    // statsChanged fires only when a load brings figures different from those held.
    QObject::connect(&port, &UsageStatsPort::statsChanged,
                     [&] { told.push_back(port.stats().totalEntries); });
    ASSERT_TRUE(sched.runUntil([&] { return !provider.isLoading(); }));
    EXPECT_TRUE(told.empty()); // an empty history: the figures it started with

    manager->addEntry(QStringLiteral("more"));
    settle();
    // The reload after the add picks up the one new row.
    port.reloadStats();
    settle();
    EXPECT_EQ(told, std::vector<std::int64_t>{1});
    port.reloadStats();
    settle();
    // A reload that brings the same figures sends no signal.
    EXPECT_EQ(told, std::vector<std::int64_t>{1});
}

TEST_F(HistoryStatsProviderTest, ProviderGoneBeforeTheCountsArrive) {
    test::LogCapture logs;
    manager = std::make_unique<HistoryManager>(folder);
    auto provider = std::make_unique<HistoryStatsProvider>(*manager);
    // Waiting for idle lets the worker post its completion while the provider still exists.
    manager->waitUntilIdle();
    provider.reset();
    logs.clear();
    // The completion is already posted; it must not touch the destroyed provider.
    sched.runPending();
    EXPECT_TRUE(
        logs.messages(QStringLiteral("History")).filter(QStringLiteral("DB統計を反映")).isEmpty());
}

TEST_F(HistoryStatsProviderTest, ADamagedDurationSumShowsNoFigure) {
    {
        manager = std::make_unique<HistoryManager>(folder);
        settle();
        manager.reset();
        test::RawDatabase raw(folder + QStringLiteral("/history.db"));
        // 9e999 overflows SQLite's REAL to infinity, which makes the duration sum infinite.
        raw.exec("INSERT INTO history (id, text, audio_duration, created_at) VALUES "
                 "('6F9619FF-8B86-D011-B42D-00C04FC964FF', 'abcd', 9e999, 0)");
    }
    manager = std::make_unique<HistoryManager>(folder);
    HistoryStatsProvider provider(*manager);
    ASSERT_TRUE(sched.runUntil([&] { return !provider.isLoading(); }));
    EXPECT_EQ(provider.stats().totalCharacters, 4);
    EXPECT_EQ(provider.stats().timeSavedSeconds, 0.0);
    // As in makeStats' infinite case, the saving and the rate are zero while the character count
    // stays.
    EXPECT_EQ(provider.stats().wordsPerMinute, 0);
}
