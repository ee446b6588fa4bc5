/*
 * Exercises the shared loggers: each of eleven named accessors returns one instance with its own
 * category, and every record carries the same subsystem. A message is formatted before it reaches
 * the sinks. A sink registered with addSink receives records whose message has private arguments
 * redacted, while test::LogCapture sees both that redacted message and the full text. The last
 * test checks that concurrent logging from two threads yields whole records, each thread's kept in
 * its own order.
 */
#include "common/Logger.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillory {
namespace {

// Keeps only what a persistent sink (journal, stderr) may write: the redacted message.
class PersistentSink : public LogSink {
public:
    // The lock is held because records can arrive from several threads at once; only the redacted
    // message is kept.
    void write(const LogRecord& record) override {
        std::lock_guard lock(mutex);
        lines << record.message;
    }
    std::mutex mutex;
    QStringList lines;
};

TEST(Logger, ElevenCategoriesUnderOneSubsystem) {
    const std::pair<Logger& (*)(), const char*> loggers[] = {
        {&Logger::recording, "Recording"},   {&Logger::recognition, "Recognition"},
        {&Logger::input, "Input"},           {&Logger::ui, "UI"},
        {&Logger::permission, "Permission"}, {&Logger::whisper, "Whisper"},
        {&Logger::hotkey, "Hotkey"},         {&Logger::settings, "Settings"},
        {&Logger::ollama, "Ollama"},         {&Logger::history, "History"},
        {&Logger::update, "Update"},
    };
    const LogLevel levels[] = {LogLevel::Debug, LogLevel::Info, LogLevel::Error};
    test::LogCapture logs;
    for (const auto& [logger, category] : loggers) {
        EXPECT_EQ(logger().category(), category);
        EXPECT_EQ(&logger(), &logger()) << "one shared instance";
        logger().debug("d");
        logger().info("i %d", 1);
        logger().error("e %s", "x");
    }
    const auto records = logs.records();
    // Eleven loggers times three calls each; record i comes from logger i / 3 at level i % 3, so
    // record 4 is the info line of the second logger.
    ASSERT_EQ(records.size(), 33u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].subsystem, "com.quillory.app");
        EXPECT_EQ(records[i].category, loggers[i / 3].second);
        EXPECT_EQ(records[i].level, levels[i % 3]);
    }
    EXPECT_EQ(records[1].message, "i 1");
    EXPECT_EQ(records[2].message, "e x");
}

TEST(Logger, DictatedTextNeverReachesAPersistentSink) {
    auto persistent = std::make_shared<PersistentSink>();
    Logger::addSink(persistent);
    test::LogCapture logs;
    Logger::input().info("入力: %s (%ld文字)", Private(QStringLiteral("本日は晴天なり")), 7);
    // Removing the sink before the second call is why the persistent sink holds one line while the
    // capture holds two.
    Logger::removeSink(persistent);
    Logger::input().info("after removal");

    EXPECT_EQ(persistent->lines, QStringList{"入力: <private> (7文字)"});
    EXPECT_EQ(logs.messages("Input"),
              (QStringList{"入力: 本日は晴天なり (7文字)", "after removal"}));
    // The capture's messages() gives the full text, but the record itself carries the redacted
    // message, the same one the persistent sink wrote.
    EXPECT_EQ(logs.records()[0].message, "入力: <private> (7文字)");
}

TEST(Logger, TwoThreadsLoggingTheSameCategoryBothArriveWhole) {
    test::LogCapture logs;
    constexpr int perThread = 200;
    auto work = [](const char* who) {
        for (int i = 0; i < perThread; ++i)
            Logger::recognition().info("%s %d", who, i);
    };
    std::thread a(work, "A");
    std::thread b(work, "B");
    a.join();
    b.join();

    const auto records = logs.records();
    // Two threads of 200 calls each must give exactly 400 records; the loop below allows any
    // interleaving between the threads but not within one.
    ASSERT_EQ(records.size(), 2u * perThread);
    int nextA = 0;
    int nextB = 0;
    for (const auto& r : records) {
        EXPECT_EQ(r.subsystem, "com.quillory.app");
        EXPECT_EQ(r.category, "Recognition");
        // Each thread's lines arrive complete and in its own order.
        if (r.message.startsWith("A "))
            EXPECT_EQ(r.message, QStringLiteral("A %1").arg(nextA++));
        else
            EXPECT_EQ(r.message, QStringLiteral("B %1").arg(nextB++));
    }
    EXPECT_EQ(nextA, perThread);
    EXPECT_EQ(nextB, perThread);
}

} // namespace
} // namespace quillory
