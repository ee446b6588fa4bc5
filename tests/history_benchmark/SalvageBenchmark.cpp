// The salvage of a damaged history at the start: one leaf page in the middle of the table is
// overwritten, the store finds the damage, moves the file aside and copies every row that can
// still be read into a new one. Three files:
//
//  1. The largest history the retention limit allows as the store writes it: 10,000 rows of
//     Japanese and English dictations of 20 to 400 characters (about 8 MB).
//  2. The same 10,000 rows as long dictations, each text about 3,000 characters (over 80 MB): the
//     limit counts rows, not their length.
//  3. A file far beyond the limit, placed by hand: 100,000 rows as in 1.
//
// For each: the time from the store's creation until the database is open (the integrity check
// included), the salvage's time and steps, and the longest step, which is the longest a dictation
// made meanwhile waits. Wall-clock times, with the process's processor time beside them.
//
// Usage: history_salvage_benchmark [--folder=DIR]. Build it preferably without sanitizers (the
// dev preset) and run it by hand, e.g. `taskset -c 2 ./history_salvage_benchmark`.

#include "BenchmarkSupport.h"

#include "common/LogSink.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "managers/HistoryManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <time.h>
#include <vector>

using namespace quillory;
using namespace quillory::bench;
using Clock = std::chrono::steady_clock;

namespace {

double processCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The store's history lines, each with when it came.
class TimedLines : public LogSink {
public:
    void write(const LogRecord& record) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(Clock::now(), record.unredactedMessage);
    }
    std::vector<std::pair<Clock::time_point, QString>> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, QString>> lines_;
};

// `rows` dictations spread over the last year, each text `repeat` texts of BenchmarkSupport's
// kind in a row, every third one with an original text as long.
void fill(const QString& path, int rows, int repeat) {
    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK, db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK, db);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO history (id, text, original_text, audio_duration, "
                             "app_context, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                             -1, &insert, nullptr),
          SQLITE_OK, db);
    std::mt19937 random(20260117);
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const double start = now - 365.0 * 86400.0;
    const auto longText = [&] {
        QString text;
        for (int i = 0; i < repeat; ++i)
            text += makeText(random, false);
        return text.toUtf8();
    };
    for (int i = 0; i < rows; ++i) {
        const QByteArray id = HistoryEntry::uuidText(QUuid::createUuid()).toUtf8();
        const QByteArray text = longText();
        sqlite3_bind_text(insert, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, text.constData(), -1, SQLITE_TRANSIENT);
        if (i % 3 == 0) {
            const QByteArray original = longText();
            sqlite3_bind_text(insert, 3, original.constData(), -1, SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(insert, 3);
        }
        sqlite3_bind_double(insert, 4, 5.0);
        sqlite3_bind_text(insert, 5, "Editor", -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 6, start + (now - start) * i / rows);
        check(sqlite3_step(insert), SQLITE_DONE, db);
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK, db);
    sqlite3_close(db);
}

// Overwrites the leaf page of the table halfway through its rowids; the rows SQLite can still
// read afterwards.
std::int64_t damageMiddleLeaf(const QString& path, int rows) {
    const std::int64_t page = queryInt(path, "SELECT pageno FROM dbstat WHERE name = 'history' "
                                             "AND pagetype = 'leaf' ORDER BY path LIMIT 1 OFFSET "
                                             "(SELECT COUNT(*) / 2 FROM dbstat WHERE name = "
                                             "'history' AND pagetype = 'leaf')");
    QFile file(path);
    if (page < 1 || !file.open(QIODevice::ReadWrite) || !file.seek((page - 1) * 4096) ||
        file.write(QByteArray(4096, '\x5a')) != 4096) {
        std::fprintf(stderr, "cannot damage %s\n", qPrintable(path));
        std::exit(1);
    }
    file.close();
    // Counted row by row, as the salvage cannot read past the damage in one scan.
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM history WHERE rowid = ?", -1, &stmt, nullptr);
    std::int64_t readable = 0;
    for (std::int64_t rowid = 1; rowid <= rows; ++rowid) {
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, rowid);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            ++readable;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return readable;
}

void run(BenchmarkScheduler& scheduler, TimedLines& lines, const QString& folder, const char* name,
         int rows, int repeat) {
    std::printf("%s\n", name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    {
        // The table as the store makes it.
        HistoryManager creator(folder);
        creator.waitUntilIdle();
    }
    scheduler.drain();
    const QString database = folder + QStringLiteral("/history.db");
    fill(database, rows, repeat);
    const double megabytes = static_cast<double>(QFileInfo(database).size()) / 1e6;
    const std::int64_t readable = damageMiddleLeaf(database, rows);
    lines.take();

    const double cpuBefore = processCpuMilliseconds();
    const auto start = Clock::now();
    Clock::time_point opened{};
    Clock::time_point done{};
    {
        HistoryManager store(folder);
        store.waitUntilIdle();
        done = Clock::now();
        scheduler.drain();
        store.waitUntilIdle();
        store.shutdown();
    }
    scheduler.drain();
    const double cpu = processCpuMilliseconds() - cpuBefore;

    // The steps end where the salvage says it goes on, and where it says what it copied.
    std::vector<Clock::time_point> stepEnds;
    for (const auto& [at, message] : lines.take()) {
        if (message.startsWith(QStringLiteral("履歴データベースを開きました")))
            opened = at;
        else if (message.startsWith(QStringLiteral("損傷した履歴データベースから")))
            stepEnds.push_back(at);
    }
    double longest = 0;
    Clock::time_point from = opened;
    for (const Clock::time_point end : stepEnds) {
        longest = std::max(longest, milliseconds(end - from));
        from = end;
    }
    const std::int64_t copied = queryInt(database, "SELECT COUNT(*) FROM history");
    std::printf("  file %.1f MB, %d rows, %lld readable after the damage\n", megabytes, rows,
                static_cast<long long>(readable));
    std::printf("  start until open (check, move aside, new database): %.0f ms\n",
                milliseconds(opened - start));
    std::printf("  salvage: %.0f ms in %zu step(s), the longest %.0f ms; open to idle: %.0f ms\n",
                stepEnds.empty() ? 0.0 : milliseconds(stepEnds.back() - opened), stepEnds.size(),
                longest, milliseconds(done - opened));
    std::printf("  process CPU time: %.0f ms; rows afterwards: %lld (the row limit applied)\n", cpu,
                static_cast<long long>(copied));
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    const QString folderArgument = takeFolderArgument(argc, argv, rest);
    QCoreApplication app(argc, argv);
    auto lines = std::make_shared<TimedLines>();
    Logger::setSinks({lines});
    QTemporaryDir temporary;
    const QString folder =
        folderArgument.isEmpty() ? temporary.path() + QStringLiteral("/Quillory") : folderArgument;
    BenchmarkScheduler scheduler;
    MainThread::setScheduler(&scheduler);
    run(scheduler, *lines, folder, "1. 10,000 rows as the store writes them", rowCount, 1);
    run(scheduler, *lines, folder, "2. 10,000 rows of long dictations", rowCount, 14);
    run(scheduler, *lines, folder, "3. 100,000 rows, placed by hand", 10 * rowCount, 1);
    MainThread::setScheduler(nullptr);
    Logger::setSinks({});
    return 0;
}
