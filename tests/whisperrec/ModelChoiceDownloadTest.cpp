// Choosing a Whisper model that is not in the cache on the general page: the program reacts to the
// settings change by downloading and loading it at once, with the progress in the pill. The
// models are generated and served by a local HTTP server, as in the engine integration test.
#include "LocalFileServer.h"
#include "app/QuilloryApplication.h"
#include "common/BackgroundTask.h"
#include "managers/LocalWhisperEngineLoader.h"
#include "managers/WhisperModelCacheReader.h"
#include "managers/WhisperRecognizer.h"
#include "models/SettingsManager.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "tools/ModelWriter.h"
#include "views/FloatingPillViewModel.h"
#include "views/FloatingPillWindow.h"
#include "views/MainSettingsPageViewModel.h"
#include "views/SettingsPageServices.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>

#include <algorithm>

#include <gtest/gtest.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

using namespace quillory;
using namespace quillory::test;

namespace {

const QString kFixturesDir = QStringLiteral(WHISPERREC_FIXTURES_DIR);

// Scans the top-level windows for a FloatingPillWindow whose content item has children, and reads
// the first child's "viewModel" property. It returns null when no such window is shown.
FloatingPillViewModel* pillViewModel() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* pill = qobject_cast<FloatingPillWindow*>(window);
        if (!pill || pill->contentItem()->childItems().isEmpty())
            continue;
        return pill->contentItem()
            ->childItems()
            .first()
            ->property("viewModel")
            .value<FloatingPillViewModel*>();
    }
    return nullptr;
}

// One snapshot per pill state change, taken when the change is signalled.
struct PillStep {
    QString state;
    double progress;
    QString status;
};

} // namespace

TEST(ModelChoiceDownload, ChoosingAModelOutsideTheCacheDownloadsAndLoadsItWithProgressInThePill) {
#ifdef __SANITIZE_ADDRESS__
    // The pill drawn by the software scene graph leaves Qt's shadow textures behind at exit.
    __lsan_disable();
#endif
    // Empties the model cache so that neither model is present and the start has to download Tiny.
    QDir(WhisperRecognizer::modelCacheRoot()).removeRecursively();
    const QString served = TestEnvironment::makeFolder(QStringLiteral("served-choice"));
    whisper::tools::ModelWriter writer;
    // Both served files are written from the same hyperparameters and fixture vocabulary, so
    // either one can be downloaded and loaded.
    writer.hparams = whisper::tools::ModelWriter::tinyTest(32, 2, 1);
    const std::string vocab =
        (kFixturesDir + QStringLiteral("/engine/vocab-multilingual.ggml")).toStdString();
    writer.write(vocab, (served + QStringLiteral("/ggml-tiny.bin")).toStdString());
    writer.write(vocab, (served + QStringLiteral("/ggml-base.bin")).toStdString());
    LocalFileServer server(served);
    ASSERT_GT(server.port(), 0);

    VirtualScheduler sched;
    WhisperRecognizerPort* whisper = nullptr;
    // The application takes the recogniser, and the test keeps a raw pointer to it. The pointer
    // stays null until the factory runs, which is why the first wait checks it before use.
    auto application =
        std::make_shared<QuilloryApplication>([&]() -> std::unique_ptr<WhisperRecognizerPort> {
            auto recognizer = std::make_unique<WhisperRecognizer>(
                std::make_shared<LocalWhisperEngineLoader>(QString(), server.base()));
            whisper = recognizer.get();
            return recognizer;
        });
    // These settings are applied before start, so the start loads Tiny and shows the floating bar
    // that pillViewModel looks for.
    application->settingsManager().update([](AppSettings& s) {
        s.speechEngine = SpeechRecognitionEngine::Whisper;
        s.whisperModel = WhisperModel::Tiny;
        s.showFloatingBar = true;
    });
    application->start();
    // The generous bound covers a download followed by a load.
    ASSERT_TRUE(sched.runUntil([&] { return whisper && whisper->isModelLoaded(); },
                               std::chrono::seconds(120)));

    SettingsPageServices services(application->settingsManager());
    WhisperModelCacheReader cache;
    services.setWhisperModelCachePort(&cache);
    MainSettingsPageViewModel page;
    page.setServices(&services);
    // Only tiny is in the cache here, so base is a choice outside it.
    EXPECT_EQ(page.downloadedModels(), QStringList{QStringLiteral("tiny")});

    FloatingPillViewModel* pill = pillViewModel();
    ASSERT_NE(pill, nullptr);
    ASSERT_EQ(pill->stateName(), QStringLiteral("idle"));
    std::vector<PillStep> steps;
    // Connected before the choice so that every state change the switch causes is recorded; the
    // pill is also the connection's context.
    QObject::connect(pill, &FloatingPillViewModel::stateChanged, pill, [&] {
        steps.push_back({pill->stateName(), pill->loadingProgress(), pill->loadingStatus()});
    });

    page.setWhisperModel(QStringLiteral("base"));
    // The setting changes synchronously, but the load itself waits for the scheduler.
    EXPECT_EQ(application->settingsManager().settings().whisperModel, WhisperModel::Base);
    // At once: the reaction runs on the next turn of the main thread, not at the next start.
    sched.runPending();
    // After one turn the old model is no longer loaded and a loading phase has begun, which shows
    // the reaction did not wait for another start.
    EXPECT_FALSE(whisper->isModelLoaded());
    EXPECT_NE(whisper->loadingPhase(), WhisperModelLoadingPhase::Idle);
    ASSERT_TRUE(
        sched.runUntil([&] { return whisper->isModelLoaded(); }, std::chrono::seconds(120)));
    // Delivers any state change still queued after the load finished, so steps ends with the final
    // one.
    sched.runPending();

    EXPECT_TRUE(WhisperRecognizer::downloadedModels().contains(WhisperModel::Base));
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.front().state, QStringLiteral("loading"));
    bool sawDownload = false;
    double highest = 0;
    for (const PillStep& step : steps) {
        if (step.state != QStringLiteral("loading"))
            continue;
        // Looks for the pill's downloading status text among the loading steps.
        sawDownload = sawDownload || step.status == QStringLiteral("モデルをダウンロード中...");
        highest = std::max(highest, step.progress);
    }
    EXPECT_TRUE(sawDownload);
    // A peak of at least 0.7 shows the reported progress actually advanced during the download.
    EXPECT_GE(highest, 0.7);
    EXPECT_EQ(steps.back().state, QStringLiteral("idle"));

    // Shuts down and destroys the application, then waits for background tasks and drains the
    // scheduler so no queued work outlives it. Clearing the cache leaves the next test with an
    // empty one.
    application->shutdown();
    application.reset();
    BackgroundTask::waitForAll();
    sched.runPending();
    QDir(WhisperRecognizer::modelCacheRoot()).removeRecursively();
#ifdef __SANITIZE_ADDRESS__
    __lsan_enable();
#endif
}
