// What quick changes of the Whisper model cost the program. The model is changed through the
// settings, as the general page does, so each change takes the program's own way: the settings
// reaction unloads the model and asks the recording coordinator for the new one, and the real
// recogniser loads it with the real engine. The models are generated in the shapes of tiny and
// base (random weights, f16 as published) into a private model cache.
//
// Printed: for a single change alone and for twenty quick changes in a row, the peak number of
// threads, the peak resident memory and the time from the (last) change until the model chosen is
// ready to transcribe.
//
// Goal: over the twenty changes, peak threads at most one engine's pool plus 4 above the program
// with no model, peak resident memory at most 1.3 times that of a single change to base, and the
// last choice ready within 1.5 times the time a single change to it takes.
//
// Usage: model_switch_benchmark [gap-ms ...]: one burst of twenty changes per gap between two
// changes (default 0, 10 and 50 ms). Build without sanitizers: their allocator keeps freed memory
// aside.

#include "app/QuilloryApplication.h"
#include "common/BackgroundTask.h"
#include "common/Logger.h"
#include "managers/WhisperModelFiles.h"
#include "managers/WhisperRecognizer.h"
#include "models/SettingsManager.h"
#include "support/TestEnvironment.h"
#include "tools/ModelWriter.h"
#include "whisper/ThreadPool.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

using namespace quillory;

namespace {

// A field of /proc/self/status as a number (kB for the memory fields).
long statusField(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Lets the peak (VmHWM) start again from the current resident size.
void resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Reads the thread count and the resident size every millisecond on a thread of its own and
// keeps their peaks since the last reset. Its own thread is not counted.
class Sampler {
public:
    Sampler()
        : thread_([this] { run(); }) {}
    ~Sampler() {
        stop_ = true;
        thread_.join();
    }
    void reset() {
        peakThreads_ = 0;
        peakResidentKb_ = 0;
        resetPeakResident();
    }
    long peakThreads() const { return peakThreads_; }
    // The larger of the sampled peak and the kernel's high-water mark.
    long peakResidentKb() const { return std::max<long>(peakResidentKb_, statusField("VmHWM")); }

private:
    void run() {
        while (!stop_) {
            const long threads = statusField("Threads") - 1;
            const long resident = statusField("VmRSS");
            peakThreads_ = std::max<long>(peakThreads_, threads);
            peakResidentKb_ = std::max<long>(peakResidentKb_, resident);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<long> peakThreads_{0};
    std::atomic<long> peakResidentKb_{0};
    std::thread thread_;
};

// Runs the event loop until `done` holds; false when two minutes passed first.
bool runUntil(const std::function<bool()>& done) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    bool timedOut = false;
    QTimer::singleShot(120000, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    return !timedOut;
}

// Runs the event loop for `ms` milliseconds.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void writeModel(WhisperModel model, const char* shape) {
    const QString folder =
        WhisperModelFiles::modelCacheRoot() + QLatin1Char('/') + variantName(model);
    QDir().mkpath(folder);
    whisper::tools::ModelWriter writer;
    writer.hparams = whisper::tools::ModelWriter::variant(shape);
    writer.write(
        MODEL_SWITCH_VOCABULARY,
        (folder + QLatin1Char('/') + WhisperModelFiles::modelFileName(model)).toStdString());
}

struct Figures {
    double readyMs = 0;
    long peakThreads = 0;
    long peakResidentKb = 0;
};

void print(const char* name, const Figures& f) {
    std::printf("%-34s %10.1f %12ld %14.1f\n", name, f.readyMs, f.peakThreads,
                static_cast<double>(f.peakResidentKb) / 1024.0);
    std::fflush(stdout);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> gaps;
    for (int i = 1; i < argc; ++i)
        gaps.push_back(std::atoi(argv[i]));
    if (gaps.empty())
        gaps = {0, 10, 50};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    test::TestEnvironment::setUp();
    Logger::setSinks({});
    QApplication app(argc, argv);

    std::printf("generating models of the tiny and base shapes...\n");
    std::fflush(stdout);
    writeModel(WhisperModel::Tiny, "tiny");
    writeModel(WhisperModel::Base, "base");

    WhisperRecognizer* recognizer = nullptr;
    auto application =
        std::make_shared<QuilloryApplication>([&]() -> std::unique_ptr<WhisperRecognizerPort> {
            auto owned = std::make_unique<WhisperRecognizer>();
            recognizer = owned.get();
            return owned;
        });
    application->settingsManager().update([](AppSettings& s) {
        s.speechEngine = SpeechRecognitionEngine::Whisper;
        s.whisperModel = WhisperModel::Tiny;
        s.showFloatingBar = true;
        s.saveHistory = false;
    });
    Sampler sampler;
    application->start();
    const auto ready = [&](WhisperModel model) {
        return recognizer && recognizer->currentModel() == model && recognizer->isModelLoaded();
    };
    if (!runUntil([&] { return ready(WhisperModel::Tiny); })) {
        std::printf("the first model did not load\n");
        return 1;
    }
    const int pool = whisper::ThreadPool::defaultThreads() - 1;
    // The program at rest with a model loaded (its load's thread has ended by now).
    runFor(500);
    malloc_trim(0);
    const long idleThreads = statusField("Threads") - 1;
    const long idleResidentKb = statusField("VmRSS");

    // Changes the model and runs the program until it is ready.
    const auto change = [&](WhisperModel model) {
        Figures f;
        // Each measure starts from what is in use, not from what the allocator kept of the last.
        malloc_trim(0);
        sampler.reset();
        QElapsedTimer timer;
        timer.start();
        application->settingsManager().update([model](AppSettings& s) { s.whisperModel = model; });
        if (!runUntil([&] { return ready(model); }))
            std::printf("the model did not load within two minutes\n");
        f.readyMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        f.peakThreads = sampler.peakThreads();
        f.peakResidentKb = sampler.peakResidentKb();
        return f;
    };

    std::printf("program at rest with tiny loaded: %ld threads (%d of them its engine's pool), "
                "%.1f MB resident\n\n",
                idleThreads, pool, static_cast<double>(idleResidentKb) / 1024.0);
    std::printf("%-34s %10s %12s %14s\n", "changes", "ready ms", "peak threads", "peak RSS MB");
    std::vector<double> baseTimes;
    std::vector<double> basePeaks;
    for (int round = 0; round < 5; ++round) {
        const Figures toBase = change(WhisperModel::Base);
        print("single change tiny -> base", toBase);
        baseTimes.push_back(toBase.readyMs);
        basePeaks.push_back(static_cast<double>(toBase.peakResidentKb));
        print("single change base -> tiny", change(WhisperModel::Tiny));
    }
    const double singleMs = median(baseTimes);
    const double singlePeakKb = median(basePeaks);
    std::printf("median single change to base: ready after %.0f ms, peak %.1f MB resident\n",
                singleMs, singlePeakKb / 1024.0);

    // Each burst starts from base, and ends on it.
    change(WhisperModel::Base);
    bool met = true;
    for (const int gapMs : gaps) {
        // Twenty changes, `gapMs` apart, alternating from tiny; the twentieth chooses base.
        std::printf("\n");
        malloc_trim(0);
        sampler.reset();
        QElapsedTimer timer;
        WhisperModel last = WhisperModel::Base;
        for (int i = 0; i < 20; ++i) {
            last = i % 2 == 0 ? WhisperModel::Tiny : WhisperModel::Base;
            timer.start();
            application->settingsManager().update(
                [last](AppSettings& s) { s.whisperModel = last; });
            if (i < 19)
                runFor(gapMs);
        }
        const bool loaded = runUntil([&] { return ready(last); });
        Figures burst;
        burst.readyMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        burst.peakThreads = sampler.peakThreads();
        burst.peakResidentKb = sampler.peakResidentKb();
        char name[64];
        std::snprintf(name, sizeof name, "20 changes %d ms apart, last base", gapMs);
        print(name, burst);
        if (!loaded)
            std::printf("  the last choice did not load within two minutes\n");

        const double readyRatio = burst.readyMs / singleMs;
        const double residentRatio = static_cast<double>(burst.peakResidentKb) / singlePeakKb;
        // At rest the program holds one engine's pool; a load of its own takes one more thread.
        std::printf("  last choice ready: %.2f x the single change (goal <= 1.5)\n", readyRatio);
        std::printf("  peak threads: at rest + %ld (goal <= 4)\n", burst.peakThreads - idleThreads);
        std::printf("  peak resident: %.2f x the single change (goal <= 1.3)\n", residentRatio);
        met = met && loaded && readyRatio <= 1.5 && burst.peakThreads - idleThreads <= 4 &&
              residentRatio <= 1.3;
    }
    std::printf("\n%s\n", met ? "all goals met" : "some goal missed");
    std::fflush(stdout);

    application->shutdown();
    application.reset();
    BackgroundTask::waitForAll();
    QDir(WhisperModelFiles::modelCacheRoot()).removeRecursively();
    return 0;
}
