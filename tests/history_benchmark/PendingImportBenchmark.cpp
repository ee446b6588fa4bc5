// A large history-pending.json met at the start, as the program meets it: a history at its
// 10,000-row limit and 30,000 kept dictations (the figures of a run that could not store for a
// long while). Two runs:
//
//  1. The import runs to its end while a dictation is made every 100 ms: how long the import
//     takes, how long each dictation waits to be stored, the rows afterwards.
//  2. The program ends 300 ms into the import, after a dictation, the way its end does it (it waits
//     up to 5 s for the dictation's save, then shuts the store): how long the end takes, what is
//     stored and what is still kept; then the next start finishes the import.
//
// Usage: history_import_benchmark [--folder=DIR] [--entries=N]. Build it preferably without
// sanitizers (the dev preset) and run it by hand, e.g. `taskset -c 2 ./history_import_benchmark`.

#include "BenchmarkSupport.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "managers/HistoryManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace quillory;
using namespace quillory::bench;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `count` kept dictations spread over the last 30 days, oldest first, as the store writes them.
void writePendingFile(const QString& folder, int count) {
    std::mt19937 random(20260116);
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        HistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.text = makeText(random, false);
        entry.audioDuration = 5.0;
        entry.appContext = QStringLiteral("Editor");
        entry.createdAt =
            HistoryEntry::dateFromSecondsSince1970(now - 30 * 86400.0 * (count - i) / count);
        list.append(entry.toJson());
    }
    QFile file(folder + QStringLiteral("/history-pending.json"));
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    file.write(QJsonDocument(QJsonObject{{"version", 1}, {"entries", list}}).toJson());
}

// The reports of the dictations made during a run: when each was asked for and reported.
class Dictations {
public:
    void add(HistoryManager& store, const QString& text) {
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            index = asked_.size();
            asked_.push_back(Clock::now());
            reported_.emplace_back();
            saved_.push_back(false);
            texts_ << text;
        }
        store.addEntry(text, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       [this, index](bool saved) {
                           std::lock_guard lock(mutex_);
                           reported_[index] = Clock::now();
                           saved_[index] = saved;
                           ++reports_;
                           done_.notify_all();
                       });
    }
    // Waits up to `bound` for every report, as the program's end does.
    bool waitForReports(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, bound, [this] { return reports_ == asked_.size(); });
    }
    void print(const QString& databasePath) {
        std::lock_guard lock(mutex_);
        std::vector<double> waits;
        std::size_t saved = 0;
        for (std::size_t i = 0; i < asked_.size(); ++i) {
            if (!reported_[i])
                continue;
            waits.push_back(
                std::chrono::duration<double, std::milli>(*reported_[i] - asked_[i]).count());
            saved += saved_[i] ? 1 : 0;
        }
        std::sort(waits.begin(), waits.end());
        std::int64_t inDatabase = 0;
        for (const QString& text : texts_)
            inDatabase +=
                queryInt(databasePath, QStringLiteral("SELECT COUNT(*) FROM history WHERE "
                                                      "text = '%1'")
                                           .arg(text)
                                           .toUtf8()
                                           .constData());
        std::printf("  dictations made: %zu, reported saved: %zu, in the database: %lld\n",
                    asked_.size(), saved, static_cast<long long>(inDatabase));
        if (!waits.empty())
            std::printf("  wait from a dictation to its save: median %.1f ms, max %.1f ms\n",
                        waits[waits.size() / 2], waits.back());
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<Clock::time_point> asked_;
    std::vector<std::optional<Clock::time_point>> reported_;
    std::vector<bool> saved_;
    QStringList texts_;
    std::size_t reports_ = 0;
};

void prepare(const QString& folder, int entries) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    prepareDatabase(folder);
    writePendingFile(folder, entries);
}

void runToTheEnd(BenchmarkScheduler& scheduler, const QString& folder, int entries) {
    std::printf("1. the import runs to its end, a dictation every 100 ms meanwhile\n");
    prepare(folder, entries);
    const QString pending = folder + QStringLiteral("/history-pending.json");
    Dictations dictations;
    const auto start = Clock::now();
    double imported = 0;
    {
        HistoryManager store(folder);
        int made = 0;
        while (QFileInfo::exists(pending)) {
            dictations.add(store, QStringLiteral("during the import %1").arg(made++));
            const auto next = Clock::now() + std::chrono::milliseconds(100);
            while (Clock::now() < next && QFileInfo::exists(pending)) {
                scheduler.drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        imported = millisecondsSince(start);
        dictations.waitForReports(std::chrono::seconds(5));
        store.waitUntilIdle();
        scheduler.drain();
        store.shutdown();
    }
    scheduler.drain();
    const QString database = folder + QStringLiteral("/history.db");
    std::printf("  import of %d kept dictations: %.0f ms (start to the file's removal)\n", entries,
                imported);
    dictations.print(database);
    std::printf("  rows afterwards: %lld\n",
                static_cast<long long>(queryInt(database, "SELECT COUNT(*) FROM history")));
}

void endDuringTheImport(BenchmarkScheduler& scheduler, const QString& folder, int entries) {
    std::printf("2. the program ends 300 ms into the import, after a dictation\n");
    prepare(folder, entries);
    const QString pending = folder + QStringLiteral("/history-pending.json");
    const QString database = folder + QStringLiteral("/history.db");
    Dictations dictations;
    {
        HistoryManager store(folder);
        const auto start = Clock::now();
        while (millisecondsSince(start) < 300) {
            scheduler.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        dictations.add(store, QStringLiteral("just before the end"));
        const auto end = Clock::now();
        const bool reported = dictations.waitForReports(std::chrono::seconds(5));
        // Past its bound the program's end leaves the store as it is and the process goes.
        if (reported)
            store.shutdown();
        std::printf("  the end: %.0f ms (the save %s within the 5 s bound)\n",
                    millisecondsSince(end), reported ? "reported" : "NOT reported");
        scheduler.drain();
        dictations.print(database);
        std::printf("  rows then: %lld, kept file still there: %s\n",
                    static_cast<long long>(queryInt(database, "SELECT COUNT(*) FROM history")),
                    QFileInfo::exists(pending) ? "yes" : "no");
        if (!reported) {
            // As the program would; the store's queue is still busy.
            std::fflush(stdout);
            std::_Exit(2);
        }
    }
    const auto start = Clock::now();
    {
        HistoryManager store(folder);
        store.waitUntilIdle();
        scheduler.drain();
        store.waitUntilIdle();
        store.shutdown();
    }
    scheduler.drain();
    std::printf("  next start: import finished in %.0f ms; rows %lld, kept file still there: %s, "
                "the dictation stored: %lld time(s)\n",
                millisecondsSince(start),
                static_cast<long long>(queryInt(database, "SELECT COUNT(*) FROM history")),
                QFileInfo::exists(pending) ? "yes" : "no",
                static_cast<long long>(queryInt(
                    database, "SELECT COUNT(*) FROM history WHERE text = 'just before the end'")));
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    const QString folderArgument = takeFolderArgument(argc, argv, rest);
    int entries = 30000;
    for (char* argument : rest) {
        if (std::strncmp(argument, "--entries=", 10) == 0)
            entries = std::atoi(argument + 10);
    }
    QCoreApplication app(argc, argv);
    // The store logs each stored dictation; keep the report readable.
    Logger::setSinks({});
    QTemporaryDir temporary;
    const QString folder =
        folderArgument.isEmpty() ? temporary.path() + QStringLiteral("/Quillory") : folderArgument;
    BenchmarkScheduler scheduler;
    MainThread::setScheduler(&scheduler);
    runToTheEnd(scheduler, folder, entries);
    endDuringTheImport(scheduler, folder, entries);
    MainThread::setScheduler(nullptr);
    return 0;
}
