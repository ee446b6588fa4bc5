// Speed of the history store on a table at its retention bound (10,000 rows of Japanese and
// English dictations of 20 to 400 characters). Each operation is measured end to end: the request,
// the statement on the store's queue and the result applied on the (benchmark's) main thread.
//
// The work runs on the store's queue thread, so times are wall-clock times.
//
// Goals on one core: a page under 2 ms, the worst search under 20 ms, the statistics under
// 20 ms, an add with its retention check under 5 ms; the integrity check a start runs, under
// 50 ms (it runs on the store's queue, within a budget of SQLite instructions).
//
// Usage: history_benchmark [--folder=DIR] [Google Benchmark options]. Without --folder the
// database goes to a fresh temporary folder, removed at the end.

#include "BenchmarkSupport.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "managers/HistoryManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <time.h>

using namespace quillory;
using namespace quillory::bench;

namespace {

BenchmarkScheduler* scheduler = nullptr;
HistoryManager* manager = nullptr;

void settle() {
    manager->waitUntilIdle();
    scheduler->drain();
}

double processCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// CPU time of the whole process (both threads) per iteration: less disturbed by other load on
// the machine than the wall-clock time, and blind to waits for the disk.
class ProcessCpu {
public:
    explicit ProcessCpu(benchmark::State& state)
        : state_(state)
        , start_(processCpuMilliseconds()) {}
    ~ProcessCpu() {
        state_.counters["process_cpu_ms"] = benchmark::Counter(processCpuMilliseconds() - start_,
                                                               benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& state_;
    double start_;
};

void BM_FirstPage(benchmark::State& state) {
    ProcessCpu cpu(state);
    for (auto _ : state) {
        manager->loadEntries(50, 0);
        settle();
    }
    state.counters["entries"] = static_cast<double>(manager->entries().size());
}

void BM_DeepPage(benchmark::State& state) {
    ProcessCpu cpu(state);
    for (auto _ : state) {
        manager->loadEntries(50, 9000);
        settle();
    }
}

void runSearch(benchmark::State& state, const QString& query) {
    ProcessCpu cpu(state);
    qsizetype found = -1;
    for (auto _ : state) {
        manager->search(query, [&](QList<HistoryEntry> result) { found = result.size(); });
        settle();
    }
    state.counters["matches"] = static_cast<double>(found);
}

void BM_SearchNoMatch(benchmark::State& state) {
    runSearch(state, QStringLiteral("見つからない語句 zqxj"));
}

void BM_Search100Matches(benchmark::State& state) {
    runSearch(state, marker);
}

void BM_Statistics(benchmark::State& state) {
    ProcessCpu cpu(state);
    HistoryManager::DatabaseStats stats;
    for (auto _ : state) {
        manager->fetchDatabaseStats([&](HistoryManager::DatabaseStats s) { stats = s; });
        settle();
    }
    state.counters["rows"] = static_cast<double>(stats.totalEntries);
}

void BM_AddWithRetention(benchmark::State& state) {
    ProcessCpu cpu(state);
    for (auto _ : state) {
        manager->addEntry(QStringLiteral("明日の会議は十時からです。Let's meet at ten."),
                          std::nullopt, 4.2, std::nullopt, QStringLiteral("Editor"));
        settle();
        // Keep the loaded list at one page, as the history page would after a reload.
        state.PauseTiming();
        manager->loadEntries(50, 0);
        settle();
        state.ResumeTiming();
    }
}

QString databaseFolder;

// The integrity check a start runs before taking the database into use, on a fresh connection
// (the file itself is in the system's cache after the first iteration, as at a normal start):
// SQLite's integrity check, which also compares each index with its table, and for comparison
// the quick check, which does not.
void checkAtOpen(benchmark::State& state, const char* sql) {
    const QByteArray path = QFile::encodeName(databaseFolder + QStringLiteral("/history.db"));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &check, nullptr);
        if (sqlite3_step(check) != SQLITE_ROW ||
            std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") != 0)
            state.SkipWithError("the check found damage");
        sqlite3_finalize(check);
        sqlite3_close(db);
    }
}

void BM_IntegrityCheckAtOpen(benchmark::State& state) {
    checkAtOpen(state, "PRAGMA integrity_check(1);");
}

void BM_QuickCheckAtOpen(benchmark::State& state) {
    checkAtOpen(state, "PRAGMA quick_check(1);");
}

// A start of the store until its queue has opened and checked the database (integrity, the
// table's shape, the schema), counted the rows and read the first page. The main thread's own
// share is only making the store and applying the results.
void BM_OpenStore(benchmark::State& state) {
    for (auto _ : state) {
        auto store = std::make_unique<HistoryManager>(databaseFolder);
        store->waitUntilIdle();
        scheduler->drain();
        state.PauseTiming();
        store.reset();
        scheduler->drain();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_IntegrityCheckAtOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuickCheckAtOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeepPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchNoMatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Search100Matches)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond)->UseRealTime();
// Last: it changes the table (each add removes the oldest row).
BENCHMARK(BM_AddWithRetention)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    std::vector<char*> rest;
    const QString folderArgument = takeFolderArgument(argc, argv, rest);
    int restCount = static_cast<int>(rest.size());
    QCoreApplication app(argc, argv);
    // The store logs every page and add; keep the report readable.
    Logger::setSinks({});
    benchmark::Initialize(&restCount, rest.data());

    QTemporaryDir temporary;
    const QString folder = folderArgument.isEmpty() ? temporary.path() : folderArgument;
    BenchmarkScheduler mainScheduler;
    MainThread::setScheduler(&mainScheduler);
    scheduler = &mainScheduler;
    prepareDatabase(folder);
    databaseFolder = folder;
    {
        HistoryManager store(folder);
        manager = &store;
        settle();
        std::printf("database: %s, %lld rows\n", qPrintable(store.databasePath()),
                    static_cast<long long>(store.totalCount()));
        benchmark::RunSpecifiedBenchmarks();
        manager = nullptr;
    }
    mainScheduler.drain();
    MainThread::setScheduler(nullptr);
    benchmark::Shutdown();
    return 0;
}
