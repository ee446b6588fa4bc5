#pragma once

// What the history benchmarks share: a main thread that runs posted work when told, and a table
// at the store's retention bound (10,000 rows of Japanese and English dictations of 20 to 400
// characters, 100 of them holding `marker`).

#include "common/Scheduler.h"
#include "managers/HistoryManager.h"
#include "models/HistoryEntry.h"

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace quillory::bench {

// The main thread of the benchmark: posted work waits until drain() runs it here.
class BenchmarkScheduler : public Scheduler {
public:
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    TimerHandle postDelayed(Duration, Task task) override {
        post(std::move(task));
        return TimerHandle(std::make_shared<std::atomic<bool>>(false));
    }
    Clock::time_point now() const override { return Clock::now(); }
    QDateTime currentDateTime() const override { return QDateTime::currentDateTime(); }
    bool runTasksUntil(const std::function<bool()>& done, Duration bound) override {
        const auto deadline = Clock::now() + bound;
        for (;;) {
            drain();
            if (done())
                return true;
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::yield();
        }
    }
    using Scheduler::post;
    using Scheduler::postDelayed;

    void drain() {
        for (;;) {
            std::deque<Task> batch;
            {
                std::lock_guard lock(mutex_);
                batch.swap(tasks_);
            }
            if (batch.empty())
                return;
            for (auto& task : batch)
                task();
        }
    }

private:
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

// Appears in exactly 100 rows and nowhere else.
inline const QString marker = QStringLiteral("ペンギン");
inline constexpr int rowCount = 10000;

inline const std::array japanese{
    u"今日は午後から会議があります。",         u"資料の修正をお願いできますか。",
    u"来週の予定を確認しておきます。",         u"新しい機能の仕様について相談したいです。",
    u"駅の近くで昼ご飯を食べました。",         u"明日の朝は少し遅れて到着します。",
    u"メールの返信ありがとうございます。",     u"この部分はもう少し詳しく説明してください。",
    u"テストがすべて通ったのでマージします。", u"天気が良いので散歩に行きましょう。",
};
inline const std::array english{
    u"Let's schedule the review for Thursday afternoon. ",
    u"Please send me the latest build when it is ready. ",
    u"The benchmark numbers look better than last week. ",
    u"I will update the documentation after lunch. ",
    u"Can we move the standup to ten thirty tomorrow? ",
    u"The customer asked about the export feature again. ",
    u"Remember to rotate the logs before the release. ",
    u"Thanks for the quick fix on the search page. ",
};

inline QString makeText(std::mt19937& random, bool withMarker) {
    std::uniform_int_distribution<int> length(20, 400);
    std::bernoulli_distribution useJapanese(0.6);
    const int target = length(random);
    QString text;
    while (text.size() < target) {
        if (useJapanese(random))
            text += QString::fromUtf16(japanese[random() % japanese.size()]);
        else
            text += QString::fromUtf16(english[random() % english.size()]);
    }
    text.truncate(target);
    if (withMarker)
        text.replace(target / 2, marker.size(), marker);
    return text;
}

// The first column of the first row `sql` gives on the file, read only; -1 where there is none.
inline std::int64_t queryInt(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

inline void check(int result, int expected, sqlite3* db) {
    if (result != expected) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Fills the table the store created with 10,000 rows spread over the last year.
inline void fillDatabase(const QString& path) {
    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK, db);
    check(sqlite3_exec(db, "DELETE FROM history; BEGIN", nullptr, nullptr, nullptr), SQLITE_OK, db);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO history (id, text, original_text, audio_duration, "
                             "app_context, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                             -1, &insert, nullptr),
          SQLITE_OK, db);
    std::mt19937 random(20260115);
    std::uniform_real_distribution<double> duration(2.0, 60.0);
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const double start = now - 365.0 * 86400.0;
    for (int i = 0; i < rowCount; ++i) {
        const QByteArray id = HistoryEntry::uuidText(QUuid::createUuid()).toUtf8();
        const QByteArray text = makeText(random, i % 100 == 37).toUtf8();
        const bool rewritten = random() % 3 == 0;
        const QByteArray original = makeText(random, false).toUtf8();
        sqlite3_bind_text(insert, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, text.constData(), -1, SQLITE_TRANSIENT);
        if (rewritten)
            sqlite3_bind_text(insert, 3, original.constData(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(insert, 3);
        sqlite3_bind_double(insert, 4, duration(random));
        sqlite3_bind_text(insert, 5, "Editor", -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 6, start + (now - start) * i / rowCount);
        check(sqlite3_step(insert), SQLITE_DONE, db);
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK, db);
    sqlite3_close(db);
}

// Splits "--folder=PATH" (where the table goes; a temporary folder otherwise) from the arguments
// that Google Benchmark reads.
inline QString takeFolderArgument(int argc, char** argv, std::vector<char*>& rest) {
    QString folder;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--folder=", 9) == 0)
            folder = QString::fromLocal8Bit(argv[i] + 9);
        else
            rest.push_back(argv[i]);
    }
    return folder;
}

// Creates the store's table in `folder`, then fills it from outside, so the measured store opens
// it afresh. The main thread's scheduler must be set first.
inline void prepareDatabase(const QString& folder) {
    {
        HistoryManager creator(folder);
        creator.waitUntilIdle();
    }
    fillDatabase(folder + QStringLiteral("/history.db"));
}

} // namespace quillory::bench
