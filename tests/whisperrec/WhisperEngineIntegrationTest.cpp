// The recogniser with our own engine: a generated model is downloaded from a local HTTP server
// into the model cache, loaded, and transcribes a real recording fed through the fake capture.
#include "LocalFileServer.h"
#include "WhisperRecognizerFixture.h"

#include "managers/LocalWhisperEngineLoader.h"
#include "support/TestEnvironment.h"
#include "tools/ModelWriter.h"

#include <QFileInfo>
#include <QProcess>

using namespace quillory;
using namespace quillory::test;

namespace {

// The fixtures folder comes from the build, so the test finds its model vocabulary and WAV file
// wherever it is run from.
const QString kFixturesDir = QStringLiteral(WHISPERREC_FIXTURES_DIR);

class WhisperEngineIntegrationTest : public ::testing::Test {
protected:
    // Background tasks are awaited first, so that no download or load is still writing into the
    // cache when it is deleted; the cache is then removed so the next test starts with no model
    // present.
    void TearDown() override {
        BackgroundTask::waitForAll();
        QDir(WhisperRecognizer::modelCacheRoot()).removeRecursively();
    }
    VirtualScheduler sched;
};

TEST_F(WhisperEngineIntegrationTest, DownloadsLoadsAndTranscribesARecording) {
    // The cache is also cleared before the test, so the first load has to download rather than
    // find a model left over from an earlier run.
    QDir(WhisperRecognizer::modelCacheRoot()).removeRecursively();
    const QString served = TestEnvironment::makeFolder(QStringLiteral("served-models"));
    whisper::tools::ModelWriter writer;
    // The model written here is generated, not trained, and is kept small so that writing, serving
    // and loading it stay quick.
    writer.hparams = whisper::tools::ModelWriter::tinyTest(32, 2, 1);
    writer.write((kFixturesDir + QStringLiteral("/engine/vocab-multilingual.ggml")).toStdString(),
                 (served + QStringLiteral("/ggml-tiny.bin")).toStdString());
    LocalFileServer server(served);
    // A port above zero shows that the server is listening before the loader is pointed at its
    // base address.
    ASSERT_GT(server.port(), 0);

    auto fakeAuth = std::make_shared<FakeCaptureAuthorization>();
    // The fake authorisation is installed for the whole process so that recording may start; it is
    // cleared again at the end of the test.
    CaptureAuthorization::setCurrent(fakeAuth);
    FakeAudioCapture* capture = nullptr;
    WhisperRecognizer recognizer(
        std::make_shared<LocalWhisperEngineLoader>(QString(), server.base()),
        [] {
            // The prompt source returns a fixed prompt that holds two words, and 2 is passed as
            // its word count.
            return DictionaryPrompt{
                QStringLiteral("以下の単語が含まれる可能性があります: Kennedy、America"), 2};
        },
        [&]() -> std::unique_ptr<AudioCapture> {
            auto fake = std::make_unique<FakeAudioCapture>();
            EXPECT_TRUE(fake->loadWav(kFixturesDir + QStringLiteral("/audio/jfk-16k.wav")));
            capture = fake.get();
            return fake;
        });
    std::vector<Progress> progress;
    std::vector<AnyError> errors;
    QStringList texts;
    int loaded = 0;
    // Each handler is connected with the recogniser as its context object, so Qt disconnects them
    // when the recogniser is destroyed.
    QObject::connect(&recognizer, &WhisperRecognizer::modelLoadProgressed, &recognizer,
                     [&](double p, const QString& s) {
                         progress.push_back({p, s});
                     });
    QObject::connect(&recognizer, &WhisperRecognizer::modelLoaded, &recognizer, [&] { ++loaded; });
    QObject::connect(&recognizer, &WhisperRecognizer::errorOccurred, &recognizer,
                     [&](std::uint64_t, const AnyError& e) { errors.push_back(e); });
    QObject::connect(&recognizer, &WhisperRecognizer::transcriptionCompleted, &recognizer,
                     [&](std::uint64_t, const QString& t) { texts.append(t); });

    // Fetched into the variant's folder of the cache, then loaded.
    ASSERT_FALSE(WhisperRecognizer::localModelPath(WhisperModel::Tiny));
    recognizer.loadModel(WhisperModel::Tiny, QStringLiteral("en"));
    // Right after the call the phase is Downloading, because the cache was emptied and the model
    // has to be fetched first.
    EXPECT_EQ(recognizer.loadingPhase(), WhisperModelLoadingPhase::Downloading);
    ASSERT_TRUE(
        sched.runUntil([&] { return loaded == 1 || !errors.empty(); }, std::chrono::seconds(120)));
    // errors[0] is read only in the failure message, which gtest builds only when the assertion
    // fails, that is, when errors is not empty.
    ASSERT_TRUE(errors.empty()) << errors[0].localizedDescription().toStdString();
    EXPECT_TRUE(recognizer.isModelLoaded());
    const auto folder = WhisperRecognizer::localModelPath(WhisperModel::Tiny);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(QFileInfo(*folder).fileName(), QStringLiteral("openai_whisper-tiny"));
    EXPECT_EQ(WhisperRecognizer::downloadedModels(), QList<WhisperModel>{WhisperModel::Tiny});
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front().status, QStringLiteral("モデルをダウンロード中..."));
    // Counting back from the end of the progress steps: the one before the last is the 0.7 step
    // that starts loading after a download, and the last is the 1.0 step of a finished load.
    EXPECT_EQ(progress[progress.size() - 2].value, 0.7);
    EXPECT_EQ(progress.back().value, 1.0);

    // The second load finds the variant present and loads it from its folder.
    progress.clear();
    recognizer.loadModel(WhisperModel::Tiny, QStringLiteral("en"));
    // The second load finds the file it downloaded before, so it skips the download and starts at
    // Loading.
    EXPECT_EQ(recognizer.loadingPhase(), WhisperModelLoadingPhase::Loading);
    ASSERT_TRUE(
        sched.runUntil([&] { return loaded == 2 || !errors.empty(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(errors.empty()) << errors[0].localizedDescription().toStdString();
    // Exactly two steps are expected, the start of loading and its end, with no download ticks
    // between them.
    ASSERT_EQ(progress.size(), 2u);

    recognizer.startRecording();
    ASSERT_TRUE(recognizer.isRecording());
    const QString path = recognizer.tempAudioURL();
    // Worked number: 11 s at 16 kHz is about 176,000 frames, and 176,000 / 2048 is about 86
    // buffers, which is more than 80.
    EXPECT_GT(capture->deliverAll(true), 80); // 11 s in buffers of 2048 frames
    recognizer.stopRecording();
    // Virtual time is moved on past the settle delay, so that the transcription can start when the
    // scheduler next runs.
    sched.advanceSeconds(0.05);
    ASSERT_TRUE(sched.runUntil([&] { return !texts.isEmpty() || !errors.empty(); },
                               std::chrono::seconds(300)));
    ASSERT_TRUE(errors.empty()) << errors[0].localizedDescription().toStdString();
    EXPECT_EQ(texts.size(), 1); // random weights: the words are noise, the path is real
    // The temporary recording has to be gone once its text has been delivered.
    EXPECT_FALSE(QFileInfo::exists(path));
    CaptureAuthorization::setCurrent(nullptr);
}

} // namespace
