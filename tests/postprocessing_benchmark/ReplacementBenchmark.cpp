// Main-thread time of the replacement rules at their limits. The store reads its file once at
// start-up, and every dictation runs the rules in use over its text on the main thread.
//
//  - BM_LoadHugeFile: reading a hand-made file of 100,001 rules (100 in use, the rest kept aside).
//  - BM_Apply/<characters>/<matching rules>: the 100 rules in use (triggers of 50 characters)
//    over a dictation of that many characters, none or all of them matching. The longest text a
//    dictation can bring is bounded by the rules' own cap of 100,000 characters.
//
// Goals: a dictation of ordinary length (1,000 characters) under 5 ms with every rule matching;
// the worst case (100,000 characters, every rule matching) under 250 ms; the huge file read once
// in under 3 s. (A file of 100,001 rules used to cost 5 s of main-thread time per dictation.)
//
// Usage: replacement_benchmark [Google Benchmark options].

#include "common/JsonStore.h"
#include "common/Logger.h"
#include "managers/ReplacementManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quillory;

namespace {

QTemporaryDir* folder = nullptr;

// A trigger of 50 characters, different for each index.
QString trigger(int index) {
    return QStringLiteral("トリガー%1").arg(index, 4, 10, QLatin1Char('0')).leftJustified(50, 'z');
}

QJsonObject rule(int index) {
    const QString stamp = QStringLiteral("2025-01-15T03:04:05Z");
    return QJsonObject{{"id", JsonStore::uuidText(QUuid::createUuid())},
                       {"trigger", trigger(index)},
                       {"replacement", QStringLiteral("置換%1").arg(index)},
                       {"enabled", true},
                       {"createdAt", stamp},
                       {"updatedAt", stamp}};
}

QString writeRules(const QString& name, int count) {
    QDir().mkpath(folder->filePath(name));
    QJsonArray rules;
    for (int i = 0; i < count; ++i)
        rules.append(rule(i));
    QFile file(folder->filePath(name + "/replacements.json"));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject{{"version", 1}, {"rules", rules}}).toJson());
    return folder->filePath(name);
}

void BM_LoadHugeFile(benchmark::State& state) {
    const QString path = writeRules(QStringLiteral("huge"), 100001);
    for (auto _ : state) {
        ReplacementManager store(path);
        benchmark::DoNotOptimize(store.rules().size());
    }
}
BENCHMARK(BM_LoadHugeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Apply(benchmark::State& state) {
    static std::unique_ptr<ReplacementManager> store;
    if (!store)
        store = std::make_unique<ReplacementManager>(writeRules(QStringLiteral("apply"), 100));
    const auto characters = static_cast<qsizetype>(state.range(0));
    const bool matching = state.range(1) != 0;
    // Japanese dictation text with, when asked for, every trigger in it once.
    QString text;
    if (matching) {
        for (int i = 0; i < 100; ++i)
            text += trigger(i) + QStringLiteral("、");
    }
    while (text.size() < characters)
        text += QStringLiteral("今日は会議の資料を確認してから返信します。");
    text.truncate(characters);
    for (auto _ : state)
        benchmark::DoNotOptimize(store->applyReplacements(text));
}
BENCHMARK(BM_Apply)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    folder = &dir;
    // The store logs every applied rule; the benchmark measures the rules, not the journal.
    Logger::setSinks({});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
