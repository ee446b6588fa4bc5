// Work that waits must not hold up the work a user waits for. A model load can wait for a long
// time (a download, a load the user has since replaced by another model), and a laptop may have
// two cores, which gives Qt's global pool two threads. With that pool limited to one or two
// threads, idle or held by other work, the current load, the transcription of the next dictation
// and its history save must all go through after two earlier loads were replaced unanswered.
#include "common/UserDefaults.h"
#include "coordinators/FakePorts.h"
#include "coordinators/RecordingCoordinator.h"
#include "managers/HistoryManager.h"
#include "models/SettingsManager.h"
#include "state/RecordingState.h"
#include "support/TestEnvironment.h"

#include "WhisperRecognizerFixture.h"

#include <QSemaphore>
#include <QThreadPool>

#include <mutex>

namespace quillory::test {
namespace {

struct PoolCase {
    int threads;
    // Whether other work holds every thread of the pool meanwhile.
    bool busy;
};

void PrintTo(const PoolCase& poolCase, std::ostream* os) {
    *os << poolCase.threads << (poolCase.busy ? " held" : " idle");
}

// Qt's global pool limited to a case's threads, every one of them held until this is destroyed
// when the case says so.
class LimitedGlobalPool {
public:
    explicit LimitedGlobalPool(PoolCase poolCase)
        : held_(poolCase.busy ? poolCase.threads : 0)
        , previousLimit_(QThreadPool::globalInstance()->maxThreadCount()) {
        QThreadPool::globalInstance()->setMaxThreadCount(poolCase.threads);
        for (int i = 0; i < held_; ++i) {
            // A pooled thread that is already running takes the task from the pool's queue under
            // Qt's futex-based lock, which ThreadSanitizer does not see: each task first takes
            // this lock, held here until the task is queued, so that its captures are ordered.
            const std::lock_guard handOver(handOverLock());
            QThreadPool::globalInstance()->start([gates = gates_] {
                { const std::lock_guard handedOver(handOverLock()); }
                gates->started.release();
                gates->release.acquire();
            });
        }
        gates_->started.acquire(held_);
    }
    ~LimitedGlobalPool() {
        gates_->release.release(held_);
        QThreadPool::globalInstance()->setMaxThreadCount(previousLimit_);
    }
    LimitedGlobalPool(const LimitedGlobalPool&) = delete;
    LimitedGlobalPool& operator=(const LimitedGlobalPool&) = delete;

private:
    static std::mutex& handOverLock() {
        static std::mutex lock;
        return lock;
    }

    // Shared with the holding tasks, which may still be returning when this is gone.
    struct Gates {
        QSemaphore started;
        QSemaphore release;
    };
    std::shared_ptr<Gates> gates_ = std::make_shared<Gates>();
    int held_;
    int previousLimit_;
};

// The recogniser driven by the recording coordinator as in the program, saving to a real history.
struct Dictation {
    explicit Dictation(WhisperRecognizer& recognizer)
        : whisper(recognizer) {}

    QString folder = TestEnvironment::makeFolder(QStringLiteral("few-threads"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SettingsManager settings{defaults};
    HistoryManager history{folder};
    Journal journal;
    RecordingState state;
    FakeSpeechRecognizer speech{journal};
    WhisperRecognizer& whisper;
    FakeTextInput textInput{journal};
    FakePostProcessing postProcessing{journal};
    FakeDesktop desktop{journal};
    RecordingCoordinator coordinator{state,          speech,         whisper, textInput, settings,
                                     postProcessing, postProcessing, history, desktop};

    void loadModel(WhisperModel model) {
        settings.update([model](AppSettings& s) {
            s.speechEngine = SpeechRecognitionEngine::Whisper;
            s.whisperModel = model;
            s.saveHistory = true;
        });
        coordinator.loadWhisperModel();
    }
};

class FewThreadsDictationTest : public WhisperRecognizerFixture,
                                public ::testing::WithParamInterface<PoolCase> {
protected:
    void TearDown() override {
        // The recogniser's last reports, even those of a test that ended early, reach the
        // coordinator while it is still there.
        loader->releaseAll();
        BackgroundTask::waitForAll();
        sched.runPending();
        dictation.reset();
        WhisperRecognizerFixture::TearDown();
    }

    std::unique_ptr<Dictation> dictation;
};

TEST_P(FewThreadsDictationTest, CurrentLoadDictationAndHistorySaveGoThroughAfterReplacedLoads) {
    dictation = std::make_unique<Dictation>(*recognizer);
    Dictation& d = *dictation;
    sched.runPending(); // the history's start-up work
    makePresent(WhisperModel::Base);
    makePresent(WhisperModel::Tiny);
    LimitedGlobalPool pool(GetParam());

    // Neither of the first two loads is answered: each is replaced by the next choice while it
    // waits.
    d.loadModel(WhisperModel::Medium);
    ASSERT_TRUE(loader->waitForCalls(1));
    EXPECT_TRUE(loader->configuration(0).download) << "a download that waits";
    d.loadModel(WhisperModel::Base);
    ASSERT_TRUE(loader->waitForCalls(2)) << "a load behind a waiting download";
    d.loadModel(WhisperModel::Tiny);
    ASSERT_TRUE(loader->waitForCalls(3)) << "the current load behind two waiting ones";
    auto engine = loader->succeed(2);
    engine->setTexts({QStringLiteral("二コアでも届く文")});
    ASSERT_TRUE(sched.runUntil([&] { return recognizer->isModelLoaded(); }));

    d.coordinator.startRecording();
    sched.runPending();
    ASSERT_TRUE(recognizer->isRecording());
    capture->deliverAll(true);
    d.coordinator.stopRecording();
    sched.advanceSeconds(0.05); // the recogniser lets the file settle before transcribing
    ASSERT_TRUE(sched.runUntil([&] { return d.journal.contains("input.text 二コアでも届く文"); }))
        << d.journal.calls.join(u'\n').toStdString();
    ASSERT_TRUE(sched.runUntil([&] { return d.history.entries().size() == 1; }));
    EXPECT_EQ(d.history.entries()[0].text, QStringLiteral("二コアでも届く文"));

    // Whatever the replaced loads do at last changes nothing.
    loader->releaseAll();
    BackgroundTask::waitForAll();
    sched.runPending();
    EXPECT_TRUE(recognizer->isModelLoaded());
    EXPECT_EQ(recognizer->currentModel(), WhisperModel::Tiny);
    EXPECT_EQ(d.state.phase(), RecordingPhase::Idle);
    EXPECT_EQ(d.history.entries().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(GlobalPool, FewThreadsDictationTest,
                         ::testing::Values(PoolCase{1, false}, PoolCase{2, false},
                                           PoolCase{1, true}, PoolCase{2, true}),
                         [](const ::testing::TestParamInfo<PoolCase>& info) {
                             return std::to_string(info.param.threads) +
                                    (info.param.threads == 1 ? "Thread" : "Threads") +
                                    (info.param.busy ? "HeldByOtherWork" : "");
                         });

} // namespace
} // namespace quillory::test
