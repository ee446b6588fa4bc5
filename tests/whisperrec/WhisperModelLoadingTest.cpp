// The loading of a model: configuration, progress, and which load is current when loads
// overlap.
#include "WhisperRecognizerFixture.h"

using namespace quillory;
using namespace quillory::test;
using Phase = WhisperModelLoadingPhase;

namespace {

// The progress status strings are compared exactly, so any change to the recogniser's wording must
// be made here as well.
const QString kDownloading = QStringLiteral("モデルをダウンロード中...");
const QString kLoading = QStringLiteral("モデルを読み込み中...");
const QString kDone = QStringLiteral("モデル読み込み完了");

QString folderOf(WhisperModel model) {
    return WhisperRecognizer::modelCacheRoot() + QLatin1Char('/') + variantName(model);
}

// Values are compared within 1e-9 because they are sums such as 0.1 + 0.05 * tick; the ASSERT on
// the sizes ends the check before any index could go past the end.
void expectProgress(const std::vector<Progress>& actual, const std::vector<Progress>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].value, expected[i].value, 1e-9) << "step " << i;
        EXPECT_EQ(actual[i].status, expected[i].status) << "step " << i;
    }
}

class WhisperModelLoadingTest : public WhisperRecognizerFixture {
protected:
    // The state expected once a load has finished, failed or been dropped: no load running and the
    // phase back at Idle.
    void expectNoLoad() const {
        EXPECT_FALSE(recognizer->isLoadingModel());
        EXPECT_EQ(recognizer->loadingPhase(), Phase::Idle);
    }
};

TEST_F(WhisperModelLoadingTest, PresentVariantLoadsFromItsFolder) {
    makePresent(WhisperModel::Small);
    std::vector<std::optional<QuilloryError>> outcomes;
    recognizer->loadModel(WhisperModel::Small, QStringLiteral("en"),
                          [&](std::optional<QuilloryError> e) { outcomes.push_back(e); });
    // Before the loader is even reached, the recogniser already shows Loading and has taken the
    // model and the language.
    EXPECT_TRUE(recognizer->isLoadingModel());
    EXPECT_EQ(recognizer->loadingPhase(), Phase::Loading);
    EXPECT_FALSE(recognizer->isModelLoaded());
    EXPECT_EQ(recognizer->currentModel(), WhisperModel::Small);
    EXPECT_EQ(recognizer->language(), QStringLiteral("en"));

    // The load reaches the loader on another thread, so the test waits for that call before it
    // reads the configuration.
    ASSERT_TRUE(loader->waitForCalls(1));
    WhisperEngineConfiguration expected;
    expected.modelFolder = folderOf(WhisperModel::Small);
    // For a variant that is already present, the configuration gives its folder and turns
    // downloading off.
    expected.download = false;
    expected.verbose = true;
    expected.logLevel = WhisperEngineConfiguration::LogLevel::Debug;
    expected.prewarm = true;
    expected.load = true;
    expected.useBackgroundDownloadSession = false;
    EXPECT_EQ(loader->configuration(0), expected);

    // Three seconds of virtual time bring no new step, because only a download produces timed
    // ticks.
    sched.advanceSeconds(3); // no download ticks for a present variant
    expectProgress(progress, {{0.1, kLoading}});
    loader->succeed(0);
    // The loader's result reaches the recogniser through the scheduler, so the test runs it until
    // the caller's callback has fired.
    ASSERT_TRUE(sched.runUntil([&] { return !outcomes.empty(); }));
    expectProgress(progress, {{0.1, kLoading}, {1.0, kDone}});
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(outcomes[0].has_value());
    EXPECT_TRUE(recognizer->isModelLoaded());
    expectNoLoad();

    const QString name = variantName(WhisperModel::Small);
    // The Info messages come in this order: the call, the start, the cache hit with its folder,
    // and the end; the first one shows nil because no other load is running.
    EXPECT_EQ(logs.messages(QStringLiteral("Whisper"), LogLevel::Info),
              (QStringList{
                  QStringLiteral("loadModel呼び出し: %1, isLoadingModel=false, loadingModelId=nil")
                      .arg(name),
                  QStringLiteral("モデル読み込み開始: %1").arg(name),
                  QStringLiteral("モデル %1 はローカルにキャッシュ済み: %2")
                      .arg(name, folderOf(WhisperModel::Small)),
                  QStringLiteral("モデル読み込み完了: %1").arg(name)}));
}

TEST_F(WhisperModelLoadingTest, MissingVariantDownloadsWithTicksCappedAtSixTenths) {
    recognizer->loadModel(WhisperModel::Base, std::nullopt);
    EXPECT_EQ(recognizer->loadingPhase(), Phase::Downloading);
    EXPECT_EQ(recognizer->language(), std::nullopt);
    ASSERT_TRUE(loader->waitForCalls(1));
    const auto configuration = loader->configuration(0);
    EXPECT_EQ(configuration.model, variantName(WhisperModel::Base));
    // For a missing variant the configuration names the model, leaves the folder unset, and turns
    // downloading on.
    EXPECT_EQ(configuration.modelFolder, std::nullopt);
    EXPECT_TRUE(configuration.download);
    EXPECT_TRUE(configuration.verbose);
    EXPECT_TRUE(configuration.prewarm);
    EXPECT_TRUE(configuration.load);

    // The first 0.1 step is scheduled rather than emitted during the call, so it appears only
    // after the pending work has run.
    sched.runPending();
    expectProgress(progress, {{0.1, kDownloading}});
    // At 0.49 s no tick has come yet, which fits ticks every 0.5 s.
    sched.advanceSeconds(0.49);
    EXPECT_EQ(progress.size(), 1u);
    // Worked number: 0.49 + 6.01 = 6.5 s, which is 13 ticks of 0.5 s; tick t gives 0.1 + 0.05 * t,
    // which reaches 0.6 at tick 10, and ticks 11 to 13 stay at 0.6 because of the cap.
    sched.advanceSeconds(6.01); // 13 ticks in all
    std::vector<Progress> expected{{0.1, kDownloading}};
    for (int tick = 1; tick <= 13; ++tick)
        expected.push_back({std::min(0.1 + 0.05 * tick, 0.6), kDownloading});
    expectProgress(progress, expected);

    loader->succeed(0);
    ASSERT_TRUE(sched.runUntil([&] { return loaded == 1; }));
    // After a download, loading starts at 0.7 and the finished load ends at 1.0.
    expected.push_back({0.7, kLoading});
    expected.push_back({1.0, kDone});
    expectProgress(progress, expected);
    expectNoLoad();
    // Two more seconds bring no new step, so the ticks stop once the load has finished.
    sched.advanceSeconds(2); // the ticks have stopped
    EXPECT_EQ(progress.size(), expected.size());
    EXPECT_TRUE(logs.contains(
        QStringLiteral("Whisper"), LogLevel::Info,
        QStringLiteral("モデル %1 をダウンロードします...").arg(variantName(WhisperModel::Base))));
}

TEST_F(WhisperModelLoadingTest, FailedDownloadReportsModelLoadFailed) {
    std::optional<QuilloryError> outcome;
    bool finished = false;
    recognizer->loadModel(WhisperModel::Base, std::nullopt, [&](std::optional<QuilloryError> e) {
        outcome = e;
        finished = true;
    });
    ASSERT_TRUE(loader->waitForCalls(1));
    // One second of virtual time gives two ticks, 0.15 and 0.2, before the failure arrives.
    sched.advanceSeconds(1.0);
    loader->fail(0, QStringLiteral("接続が切れました"));
    ASSERT_TRUE(sched.runUntil([&] { return finished; }));
    // The failure goes to the caller of the load only: no recording failed.
    EXPECT_TRUE(errors.empty());
    // The loader's message is carried inside the error as it was given.
    EXPECT_EQ(outcome, QuilloryError::modelLoadFailed(QStringLiteral("接続が切れました")));
    // The steps reached, then nothing more.
    expectProgress(progress, {{0.1, kDownloading}, {0.15, kDownloading}, {0.2, kDownloading}});
    sched.advanceSeconds(2);
    EXPECT_EQ(progress.size(), 3u);
    EXPECT_EQ(loaded, 0);
    EXPECT_FALSE(recognizer->isModelLoaded());
    expectNoLoad();
}

TEST_F(WhisperModelLoadingTest, LoadingTheModelThatIsLoadingIsIgnoredUntilItFinishes) {
    makePresent(WhisperModel::Tiny);
    recognizer->loadModel(WhisperModel::Tiny, QStringLiteral("ja"));
    ASSERT_TRUE(loader->waitForCalls(1));
    sched.runPending();
    progress.clear();

    // The second request asks for the model that is already loading, and it is expected to finish
    // at once, with no error and no new progress.
    bool secondDone = false;
    recognizer->loadModel(WhisperModel::Tiny, QStringLiteral("ja"),
                          [&](std::optional<QuilloryError> e) {
                              EXPECT_FALSE(e.has_value());
                              secondDone = true;
                          });
    sched.runPending();
    EXPECT_TRUE(secondDone);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(logs.contains(
        QStringLiteral("Whisper"), LogLevel::Debug,
        QStringLiteral("モデル %1 はすでに読み込み中です").arg(variantName(WhisperModel::Tiny))));
    loader->succeed(0);
    ASSERT_TRUE(sched.runUntil([&] { return loaded == 1; }));
    // The loader still has a single call, so the repeated request never started a load of its own.
    EXPECT_EQ(loader->callCount(), 1u);

    // Once finished, the same model loads again.
    recognizer->loadModel(WhisperModel::Tiny, QStringLiteral("ja"));
    // The same model loads again once the first load has ended, as loader call 1.
    ASSERT_TRUE(loader->waitForCalls(2));
    loader->succeed(1);
    ASSERT_TRUE(sched.runUntil([&] { return loaded == 2; }));
}

// The earlier load has ended (its engine or its error on the way to the main thread) when the
// later one is asked for.
TEST_F(WhisperModelLoadingTest, LaterLoadOfAnotherModelWinsWhateverTheEarlierOneDoes) {
    for (const bool earlierFails : {false, true}) {
        SCOPED_TRACE(earlierFails ? "earlier load fails" : "earlier load succeeds");
        // Each pass resets the recogniser and the recorded results; the loader's calls keep
        // counting across passes, so indices are taken relative to first.
        recognizer->unloadModel();
        errors.clear();
        progress.clear();
        loaded = 0;
        const std::size_t first = loader->callCount();
        makePresent(WhisperModel::Tiny);
        makePresent(WhisperModel::Base);

        std::vector<std::optional<QuilloryError>> outcomes(2);
        int finished = 0;
        recognizer->loadModel(WhisperModel::Tiny, QStringLiteral("ja"),
                              [&](std::optional<QuilloryError> e) {
                                  outcomes[0] = e;
                                  ++finished;
                              });
        ASSERT_TRUE(loader->waitForCalls(first + 1)); // loads are numbered as they arrive
        if (earlierFails)
            loader->fail(first, QStringLiteral("壊れたファイル"));
        else
            loader->succeed(first);
        // Waiting for all background work makes sure the earlier load has ended and its result is
        // on its way before the later load is asked for.
        BackgroundTask::waitForAll();
        recognizer->loadModel(WhisperModel::Base, QStringLiteral("en"),
                              [&](std::optional<QuilloryError> e) {
                                  outcomes[1] = e;
                                  ++finished;
                              });
        ASSERT_TRUE(loader->waitForCalls(first + 2));
        // The earlier engine, which nobody will use, was let go before the later load began.
        EXPECT_EQ(loader->enginesHeldAtStart(first + 1), 0u);
        EXPECT_EQ(recognizer->currentModel(), WhisperModel::Base);
        EXPECT_EQ(recognizer->language(), QStringLiteral("en"));
        sched.runPending();
        // The later load's first step is cleared here, so the checks below see only what comes
        // after it.
        progress.clear();

        // The first callback to fire is the earlier load's, once its queued result has been
        // handled.
        ASSERT_TRUE(sched.runUntil([&] { return finished == 1; }));
        EXPECT_TRUE(errors.empty()); // the replaced load reports nothing
        EXPECT_TRUE(progress.empty());
        EXPECT_EQ(loaded, 0);
        EXPECT_FALSE(recognizer->isModelLoaded());
        EXPECT_TRUE(recognizer->isLoadingModel()); // still loading the later model
        // ...though its caller still learns how it ended.
        EXPECT_EQ(outcomes[0].has_value(), earlierFails);

        loader->succeed(first + 1);
        ASSERT_TRUE(sched.runUntil([&] { return finished == 2; }));
        // Only the done step is expected, because the earlier load, now replaced, reports no
        // progress of its own.
        expectProgress(progress, {{1.0, kDone}});
        EXPECT_EQ(loaded, 1);
        EXPECT_TRUE(recognizer->isModelLoaded());
        expectNoLoad();
    }
    // One log is expected from each pass: the success pass discards the earlier result, and the
    // failure pass ignores the earlier error.
    EXPECT_TRUE(
        logs.contains(QStringLiteral("Whisper"), LogLevel::Info,
                      QStringLiteral("モデル切り替えが発生したため、%1 の読み込み結果を破棄")
                          .arg(variantName(WhisperModel::Tiny))));
    EXPECT_TRUE(logs.contains(QStringLiteral("Whisper"), LogLevel::Debug,
                              QStringLiteral("モデル切り替えが発生したため、%1 のエラーを無視")
                                  .arg(variantName(WhisperModel::Tiny))));
}

// Quick changes of the model, as the settings reaction makes them (an unload, then the load of the
// model chosen): a load still running stops at its next tensor, and each load starts only once
// the one before has ended and its engine is gone. Only the last of the twenty choices is
// installed; every caller hears that its load ended without an error.
TEST_F(WhisperModelLoadingTest, QuickChangesRunOneLoadAtATimeAndStopReplacedLoadsEarly) {
    makePresent(WhisperModel::Tiny);
    makePresent(WhisperModel::Base);
    // loadEngine takes loader call 0, so the first change's load is call 1, which is why the test
    // waits for two calls.
    loadEngine(); // the model in use; the first change unloads it
    // Shared with the callbacks, which a test that failed early leaves to the tear-down.
    struct Outcomes {
        int finished = 0;
        std::vector<QuilloryError> failures;
    };
    // The outcomes are kept on the heap and captured by value, so a callback that runs after the
    // test has left this scope still writes to live memory.
    const auto outcomes = std::make_shared<Outcomes>();
    const auto change = [&](WhisperModel model) {
        recognizer->unloadModel();
        recognizer->loadModel(model, std::nullopt, [outcomes](std::optional<QuilloryError> e) {
            ++outcomes->finished;
            if (e)
                outcomes->failures.push_back(*e);
        });
    };

    change(WhisperModel::Base);
    ASSERT_TRUE(loader->waitForCalls(2));
    change(WhisperModel::Tiny);
    // The number of tensors read is taken at the moment of the change; after the load has ended,
    // at most one more tensor may have been read, because a replaced load is expected to stop at
    // its next tensor.
    const std::size_t readAtChange = loader->tensorsRead(1);
    ASSERT_TRUE(loader->waitForEnd(1));
    EXPECT_TRUE(loader->wasCancelled(1));
    EXPECT_LE(loader->tensorsRead(1), readAtChange + 1);
    // The load for the next choice, call 2, must only start after call 1 has ended.
    ASSERT_TRUE(loader->waitForCalls(3));

    // Seventeen more changes, going Base, Tiny, Base and so on; with the two before and the Small
    // one below, that makes the twenty callbacks awaited later.
    for (int i = 0; i < 17; ++i)
        change(i % 2 == 0 ? WhisperModel::Base : WhisperModel::Tiny);
    // The last choice is a model no other change asked for, so its load is told apart.
    makePresent(WhisperModel::Small);
    change(WhisperModel::Small);
    // Changes that come in quick order may never reach the loader, so the last call's index is
    // found by waiting for the Small folder rather than by counting.
    ASSERT_TRUE(sched.runUntil([&] {
        const std::size_t calls = loader->callCount();
        return loader->configuration(calls - 1).modelFolder == folderOf(WhisperModel::Small);
    }));
    const std::size_t last = loader->callCount() - 1;
    // Only the last load is made to succeed; each earlier one ends because it was cancelled.
    loader->succeed(last);
    ASSERT_TRUE(sched.runUntil([&] { return outcomes->finished == 20; }));
    EXPECT_TRUE(outcomes->failures.empty());
    EXPECT_TRUE(recognizer->isModelLoaded());
    EXPECT_EQ(recognizer->currentModel(), WhisperModel::Small);
    expectNoLoad();
    // Call 0 is loadEngine's and is left out; each later call must have started with no other load
    // running and no engine held, and every one but the last was cancelled.
    for (std::size_t call = 1; call <= last; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(loader->loadsRunningAtStart(call), 0u);
        EXPECT_EQ(loader->enginesHeldAtStart(call), 0u);
        EXPECT_EQ(loader->wasCancelled(call), call != last);
    }
}

TEST_F(WhisperModelLoadingTest, OrphanedLoadOfAModelLoadedAgainIsNotTakenForTheCurrentOne) {
    makePresent(WhisperModel::Tiny);
    makePresent(WhisperModel::Base);
    // Loads are numbered as they reach the loader, so each is awaited before the next.
    recognizer->loadModel(WhisperModel::Tiny, std::nullopt); // call 0, orphaned below
    ASSERT_TRUE(loader->waitForCalls(1));
    recognizer->loadModel(WhisperModel::Base, std::nullopt); // call 1
    ASSERT_TRUE(loader->waitForCalls(2));
    recognizer->loadModel(WhisperModel::Tiny, std::nullopt); // call 2, the current one
    ASSERT_TRUE(loader->waitForCalls(3));
    sched.runPending();

    auto orphan = std::make_shared<FakeWhisperTranscriber>();
    orphan->setTexts({QStringLiteral("orphan")});
    // The orphaned load succeeds with an engine of its own, with its own text, so the test would
    // see it if that engine were installed by mistake.
    loader->succeed(0, orphan);
    loader->fail(1, QStringLiteral("x"));
    // The test waits until both stale results have been logged as dropped, one success and one
    // failure, before it checks that nothing was installed.
    ASSERT_TRUE(sched.runUntil([&] {
        return logs.messages(QStringLiteral("Whisper"))
                   .filter(QStringLiteral("モデル切り替え"))
                   .size() == 2;
    }));
    EXPECT_EQ(loaded, 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(recognizer->isModelLoaded());
    EXPECT_TRUE(recognizer->isLoadingModel());

    auto current = std::make_shared<FakeWhisperTranscriber>();
    current->setTexts({QStringLiteral("current")});
    // Only call 2 is the current load, even though call 0 asked for the same model.
    loader->succeed(2, current);
    ASSERT_TRUE(sched.runUntil([&] { return loaded == 1; }));
    EXPECT_TRUE(errors.empty());

    // The installed engine is the current load's.
    recordAndTranscribe();
    EXPECT_EQ(texts, QStringList{QStringLiteral("current")});
    // The orphaned engine must never have been asked to transcribe.
    EXPECT_EQ(orphan->callCount(), 0u);
}

TEST_F(WhisperModelLoadingTest, UnloadDuringALoadStopsItFromReportingOrInstalling) {
    recognizer->loadModel(WhisperModel::Medium, std::nullopt);
    ASSERT_TRUE(loader->waitForCalls(1));
    sched.advanceSeconds(0.5);
    progress.clear();

    // Unloading while the download is running clears the loading state at once, without waiting
    // for the loader.
    recognizer->unloadModel();
    expectNoLoad();
    EXPECT_FALSE(recognizer->isModelLoaded());
    EXPECT_TRUE(logs.contains(QStringLiteral("Whisper"), LogLevel::Info,
                              QStringLiteral("モデルをアンロードしました")));

    // The success comes late, after the unload, and has to be discarded with the model switch log
    // rather than installed.
    loader->succeed(0);
    ASSERT_TRUE(sched.runUntil([&] {
        return !logs.messages(QStringLiteral("Whisper"))
                    .filter(QStringLiteral("モデル切り替え"))
                    .isEmpty();
    }));
    // Two more seconds bring no progress, so the download's ticks stopped when the model was
    // unloaded.
    sched.advanceSeconds(2);
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(loaded, 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(recognizer->isModelLoaded());
    expectNoLoad();
}

TEST_F(WhisperModelLoadingTest, FailedLoadAfterASuccessfulOneLeavesNoModelLoaded) {
    loadEngine();
    ASSERT_TRUE(recognizer->isModelLoaded());
    makePresent(WhisperModel::Base);
    std::optional<QuilloryError> outcome;
    recognizer->loadModel(WhisperModel::Base, std::nullopt,
                          [&](std::optional<QuilloryError> e) { outcome = e; });
    // The model loaded before stays reported as loaded while the other one loads.
    EXPECT_TRUE(recognizer->isModelLoaded()); // still true while the other model loads
    ASSERT_TRUE(loader->waitForCalls(2));
    // Call 1 is this load, because loadEngine used call 0.
    loader->fail(1, QStringLiteral("モデルファイルが壊れています"));
    ASSERT_TRUE(sched.runUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(recognizer->isModelLoaded());
    // Reported to the caller of the load, not as an error of a recording.
    EXPECT_TRUE(errors.empty());
    ASSERT_TRUE(outcome.has_value());
    // The error's text wraps the loader's message.
    EXPECT_EQ(
        outcome->localizedDescription(),
        QStringLiteral("Whisperモデルの読み込みに失敗しました: モデルファイルが壊れています"));
    expectNoLoad();
}

TEST_F(WhisperModelLoadingTest, UnloadDropsTheModel) {
    loadEngine();
    recognizer->unloadModel();
    EXPECT_FALSE(recognizer->isModelLoaded());
    expectNoLoad();
    // With no model, the recording is expected to end with exactly one modelNotLoaded error, sent
    // through the errors signal.
    recordAndTranscribe();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], AnyError(QuilloryError::modelNotLoaded()));
}

} // namespace
