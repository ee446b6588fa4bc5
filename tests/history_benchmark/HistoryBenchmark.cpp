// Speed of the history store on a table at its retention bound (10,000 rows of Japanese and
// English dictations of 20 to 400 characters). Each operation is measured end to end: the request,
// the statement on the store's queue and the result applied on the (benchmark's) main thread.
//
// The work runs on the store's queue thread, so times are wall-clock times.
//
// Goals on one core: a page under 2 ms, the worst search under 20 ms, the statistics under
// 20 ms, an add with its retention check under 5 ms.
//
// Usage: history_benchmark [--folder=DIR] [Google Benchmark options]. Without --folder the
// database goes to a fresh temporary folder, removed at the end.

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

namespace {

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
const QString marker = QStringLiteral("ペンギン");
constexpr int rowCount = 10000;

const std::array japanese{
    u"今日は午後から会議があります。",         u"資料の修正をお願いできますか。",
    u"来週の予定を確認しておきます。",         u"新しい機能の仕様について相談したいです。",
    u"駅の近くで昼ご飯を食べました。",         u"明日の朝は少し遅れて到着します。",
    u"メールの返信ありがとうございます。",     u"この部分はもう少し詳しく説明してください。",
    u"テストがすべて通ったのでマージします。", u"天気が良いので散歩に行きましょう。",
};
const std::array english{
    u"Let's schedule the review for Thursday afternoon. ",
    u"Please send me the latest build when it is ready. ",
    u"The benchmark numbers look better than last week. ",
    u"I will update the documentation after lunch. ",
    u"Can we move the standup to ten thirty tomorrow? ",
    u"The customer asked about the export feature again. ",
    u"Remember to rotate the logs before the release. ",
    u"Thanks for the quick fix on the search page. ",
};

QString makeText(std::mt19937& random, bool withMarker) {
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

void check(int result, int expected, sqlite3* db) {
    if (result != expected) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Fills the table the store created with 10,000 rows spread over the last year.
void fillDatabase(const QString& path) {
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

} // namespace

BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeepPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchNoMatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Search100Matches)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond)->UseRealTime();
// Last: it changes the table (each add removes the oldest row).
BENCHMARK(BM_AddWithRetention)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    QString folderArgument;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--folder=", 9) == 0)
            folderArgument = QString::fromLocal8Bit(argv[i] + 9);
        else
            rest.push_back(argv[i]);
    }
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
    {
        // Creates the table, then fills it from outside; the measured store opens it afresh.
        HistoryManager creator(folder);
        creator.waitUntilIdle();
    }
    fillDatabase(folder + QStringLiteral("/history.db"));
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
