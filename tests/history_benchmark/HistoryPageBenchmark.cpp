// Speed of the history page on a store at its retention bound (10,000 rows): how long the main
// thread is busy when the page opens (view model, first page into the list model), for each page
// appended while the user scrolls through the first 500 entries, and for one search keystroke
// (the debounced search handed to the store and its answer put into the list model). The budget
// is one frame, 16 ms, of main-thread time for each.
//
// `main_ms` is the CPU time of the main thread alone: the store's statement runs on its own
// queue and does not block a frame. The wall-clock time per iteration is the whole turnaround,
// the store's work included (the debounce delay itself is not waited for).
//
// Usage: history_page_benchmark [--folder=DIR] [Google Benchmark options].

#include "BenchmarkSupport.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/UserDefaults.h"
#include "managers/HistoryManager.h"
#include "models/SettingsManager.h"
#include "platform/Pasteboard.h"
#include "views/HistoryListModel.h"
#include "views/HistoryPageViewModel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <time.h>

using namespace quillory;
using namespace quillory::bench;

namespace {

class NoPasteboard : public Pasteboard {
public:
    bool setString(const QString&) override { return true; }
};

BenchmarkScheduler* scheduler = nullptr;
HistoryManager* store = nullptr;
SettingsManager* settings = nullptr;
NoPasteboard pasteboard;

double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Main-thread CPU time spent inside `work`, summed over the iterations it is used in.
class MainThreadTime {
public:
    template <typename Work> void measure(Work&& work) {
        const double start = threadCpuMilliseconds();
        work();
        total_ += threadCpuMilliseconds() - start;
    }
    // Waits for the store's queue (not counted), then runs the main-thread results (counted).
    void settle() {
        store->waitUntilIdle();
        measure([] { scheduler->drain(); });
    }
    void report(benchmark::State& state, double perIteration = 1) {
        state.counters["main_ms"] =
            benchmark::Counter(total_ / perIteration, benchmark::Counter::kAvgIterations);
    }

private:
    double total_ = 0;
};

void BM_OpenPage(benchmark::State& state) {
    MainThreadTime main;
    int rows = 0;
    for (auto _ : state) {
        std::unique_ptr<HistoryPageViewModel> page;
        main.measure(
            [&] { page = std::make_unique<HistoryPageViewModel>(*store, *settings, &pasteboard); });
        main.settle();
        rows = page->listModel()->rowCount();
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    main.report(state);
    state.counters["rows"] = rows;
}

// Scrolling through the first 500 entries: nine pages appended after the first; `main_ms` is
// per appended page.
void BM_AppendPagesTo500(benchmark::State& state) {
    MainThreadTime main;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<HistoryPageViewModel>(*store, *settings, &pasteboard);
        store->waitUntilIdle();
        scheduler->drain();
        state.ResumeTiming();
        while (page->listModel()->rowCount() < 500) {
            main.measure([&] { page->loadMore(); });
            main.settle();
        }
        rows = page->listModel()->rowCount();
        state.PauseTiming();
        page.reset();
        store->loadEntries(HistoryPageViewModel::pageSize, 0);
        store->waitUntilIdle();
        scheduler->drain();
        state.ResumeTiming();
    }
    main.report(state, 9);
    state.counters["rows"] = rows;
}

// One keystroke that changes the query; the store answers with `query`'s matches.
void runKeystroke(benchmark::State& state, const QString& query) {
    auto page = std::make_unique<HistoryPageViewModel>(*store, *settings, &pasteboard);
    store->waitUntilIdle();
    scheduler->drain();
    MainThreadTime main;
    bool toggle = false;
    for (auto _ : state) {
        // Alternate between two queries with the same matches, so that each is a change.
        const QString typed = toggle ? query : query + QStringLiteral("%");
        toggle = !toggle;
        // The keystroke, then the debounce firing (the scheduler runs it at once).
        main.measure([&] { page->setSearchQuery(typed); });
        main.measure([] { scheduler->drain(); });
        main.settle();
    }
    main.report(state);
    state.counters["results"] = page->resultCount();
}

void BM_SearchKeystroke100Matches(benchmark::State& state) {
    runKeystroke(state, marker);
}

void BM_SearchKeystrokeNoMatch(benchmark::State& state) {
    runKeystroke(state, QStringLiteral("見つからない語句 zqxj"));
}

} // namespace

BENCHMARK(BM_OpenPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AppendPagesTo500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchKeystroke100Matches)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchKeystrokeNoMatch)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    std::vector<char*> rest;
    const QString folderArgument = takeFolderArgument(argc, argv, rest);
    int restCount = static_cast<int>(rest.size());
    QCoreApplication app(argc, argv);
    Logger::setSinks({});
    benchmark::Initialize(&restCount, rest.data());

    QTemporaryDir temporary;
    const QString folder = folderArgument.isEmpty() ? temporary.path() : folderArgument;
    BenchmarkScheduler mainScheduler;
    MainThread::setScheduler(&mainScheduler);
    scheduler = &mainScheduler;
    prepareDatabase(folder);
    {
        UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
        SettingsManager settingsManager(defaults);
        HistoryManager history(folder);
        history.waitUntilIdle();
        mainScheduler.drain();
        store = &history;
        settings = &settingsManager;
        std::printf("database: %s, %lld rows\n", qPrintable(history.databasePath()),
                    static_cast<long long>(history.totalCount()));
        benchmark::RunSpecifiedBenchmarks();
        store = nullptr;
        settings = nullptr;
    }
    mainScheduler.drain();
    MainThread::setScheduler(nullptr);
    benchmark::Shutdown();
    return 0;
}
