/*
 * Runs each test against a WhisperRecognizer whose model loading, audio capture, capture
 * permission and clock are all fakes the test steers, and collects every signal it emits into
 * member containers that tests read back. SetUp empties the model cache, installs the fake
 * permission, and gives the recogniser a capture factory that builds a fresh FakeAudioCapture on
 * each call from the capture fields as they stand at that moment. A test usually calls loadEngine
 * to get a loaded model, then recordAndTranscribe, or drives `capture` by hand. TearDown settles
 * background work and queued events before it destroys the recogniser.
 */
#pragma once

// A Whisper recogniser wired to a fake engine loader, fake captures and the virtual clock, with
// every callback recorded.
#include "common/BackgroundTask.h"
#include "managers/WhisperRecognizer.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeCaptureAuthorization.h"
#include "support/FakeWhisperEngineLoader.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillory::test {

// One modelLoadProgressed emission, kept as its fraction and status text.
struct Progress {
    double value;
    QString status;
};

class WhisperRecognizerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with no model on disk, so a load only finds a model after makePresent
        // has written one.
        QDir(WhisperRecognizer::modelCacheRoot()).removeRecursively();
        // Permission checks now see `auth`, whose statuses tests set per case; TearDown puts null
        // back.
        CaptureAuthorization::setCurrent(auth);
        // A source a test assigned before SetUp is kept. Otherwise `prompt` is read under
        // `promptMutex`, the same lock that setPrompt takes.
        if (!promptSource) {
            promptSource = [this] {
                std::lock_guard lock(promptMutex);
                return prompt;
            };
        }
        recognizer = std::make_unique<WhisperRecognizer>(
            loader, promptSource, [this]() -> std::unique_ptr<AudioCapture> {
                // The format, start error and length are read when the factory runs, that is at
                // each start, so a test can change them between recordings.
                auto fake = std::make_unique<FakeAudioCapture>(captureFormat);
                fake->startError = captureStartError;
                // Every channel gets the same 440 Hz sine at amplitude 0.5, and the channel
                // argument is ignored. At 48000 Hz, frame 24000 falls at 0.5 s.
                fake->generate(captureSeconds, [this](int, std::int64_t frame) {
                    return 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 *
                                                              static_cast<double>(frame) /
                                                              captureFormat.sampleRate));
                });
                // `capture` always points at the newest fake, while the recogniser owns it.
                capture = fake.get();
                ++capturesMade;
                return fake;
            });
        WhisperRecognizer* r = recognizer.get();
        // Both errors and texts append to reportedDictations, so it keeps the mixed order in which
        // reports arrive.
        QObject::connect(r, &WhisperRecognizer::errorOccurred, r,
                         [this](std::uint64_t dictation, const AnyError& e) {
                             errors.push_back(e);
                             reportedDictations.push_back(dictation);
                         });
        QObject::connect(r, &WhisperRecognizer::recordingStarted, r, [this] { ++started; });
        QObject::connect(r, &WhisperRecognizer::audioLevelUpdated, r,
                         [this](float l) { levels.push_back(l); });
        QObject::connect(r, &WhisperRecognizer::transcriptionCompleted, r,
                         [this](std::uint64_t dictation, const QString& t) {
                             texts.append(t);
                             reportedDictations.push_back(dictation);
                         });
        QObject::connect(r, &WhisperRecognizer::modelLoadProgressed, r,
                         [this](double p, const QString& s) {
                             progress.push_back({p, s});
                         });
        QObject::connect(r, &WhisperRecognizer::modelLoaded, r, [this] { ++loaded; });
    }

    void TearDown() override {
        // The order matters. The loader is released, background tasks are awaited and posted work
        // is run, all before the recogniser is destroyed, so nothing queued runs after it is gone.
        loader->releaseAll();
        BackgroundTask::waitForAll();
        sched.runPending();
        recognizer.reset();
        CaptureAuthorization::setCurrent(nullptr);
        QDir(WhisperRecognizer::modelCacheRoot()).removeRecursively();
    }

    // Puts a complete model file into the cache.
    static void makePresent(WhisperModel model) {
        // The path is cache root, variant folder, then file name. The file holds only four bytes,
        // and the tests here depend on its presence rather than its content.
        const QString folder =
            WhisperRecognizer::modelCacheRoot() + QLatin1Char('/') + variantName(model);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + WhisperRecognizer::modelFileName(model));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ggml");
    }

    // Loads a present model and answers it with `engine`; waits for the install.
    std::shared_ptr<FakeWhisperTranscriber>
    loadEngine(std::shared_ptr<FakeWhisperTranscriber> engine = nullptr,
               std::optional<QString> language = QStringLiteral("ja")) {
        makePresent(WhisperModel::Tiny);
        // The index is taken before the load, so `succeed` answers exactly this load's call. The
        // load reaches the loader asynchronously, which is why it has to be awaited.
        const std::size_t call = loader->callCount();
        const int before = loaded;
        recognizer->loadModel(WhisperModel::Tiny, language);
        EXPECT_TRUE(loader->waitForCalls(call + 1));
        engine = loader->succeed(call, engine);
        // The wait ends at the next modelLoaded. Progress is then cleared, so tests see only what
        // comes after.
        EXPECT_TRUE(sched.runUntil([&] { return loaded > before; }));
        progress.clear();
        return engine;
    }

    // Records `seconds` of the capture's sine, stops, and waits for the transcription to report.
    void recordAndTranscribe() {
        // The count is taken first, so the wait ends on the very next report, whether it is a text
        // or an error.
        const std::size_t reports = texts.size() + errors.size();
        recognizer->startRecording();
        ASSERT_TRUE(recognizer->isRecording());
        capture->deliverAll(true);
        recognizer->stopRecording();
        // Transcription starts only after a 50 ms delay, and this virtual advance covers it.
        sched.advanceSeconds(0.05);
        ASSERT_TRUE(sched.runUntil([&] { return texts.size() + errors.size() > reports; }));
    }

    void setPrompt(const QString& text, long words) {
        std::lock_guard lock(promptMutex);
        prompt = {text, words};
    }

    VirtualScheduler sched;
    LogCapture logs;
    std::shared_ptr<FakeCaptureAuthorization> auth = std::make_shared<FakeCaptureAuthorization>();
    std::shared_ptr<FakeWhisperEngineLoader> loader = std::make_shared<FakeWhisperEngineLoader>();
    std::unique_ptr<WhisperRecognizer> recognizer;

    AudioFormat captureFormat{48000, 1};
    // At the default 48000 Hz this gives 48000 frames per capture.
    double captureSeconds = 1.0;
    std::optional<SystemError> captureStartError;
    // This stays null until the first start reaches the factory.
    FakeAudioCapture* capture = nullptr;
    // Counts factory calls, so starts that fail before a capture is made do not show up here.
    int capturesMade = 0;

    std::mutex promptMutex;
    DictionaryPrompt prompt;
    // What the recogniser reads its prompt from; a test may set it before SetUp, else `prompt`.
    DictionaryPromptSource promptSource;

    std::vector<AnyError> errors;
    // The dictation number of every text and error, in report order.
    std::vector<std::uint64_t> reportedDictations;
    int started = 0;
    std::vector<float> levels;
    QStringList texts;
    std::vector<Progress> progress;
    int loaded = 0;
};

} // namespace quillory::test
