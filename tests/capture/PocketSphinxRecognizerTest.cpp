// The real PocketSphinx recogniser on spoken sentences. A fresh recogniser (and so a fresh decoder)
// per case: a decoder's result depends on what it heard before.
#include "platform/PocketSphinxRecognizer.h"
#include "capture/SpeechFixture.h"
#include "common/BackgroundTask.h"
#include "common/MainThread.h"
#include "common/WavFileReader.h"
#include "managers/SpeechRecognizer.h"
#include "models/SupportedLanguage.h"
#include "support/FakeAudioCapture.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quillory;

namespace {

struct Outcome {
    QStringList partials;
    std::vector<SpeechRecognitionResult> finals;
    std::vector<SystemError> errors;
    int calls = 0;
};

// Appends `audio` to the request from another thread in 1024-frame buffers, as a capture does.
void feed(SpeechRecognitionRequest& request, const WavFileReader::Audio& audio) {
    std::thread feeder([&] {
        const int frames = 1024;
        const auto total = static_cast<int>(audio.frameCount());
        std::vector<const float*> pointers(audio.channels.size());
        for (int at = 0; at < total; at += frames) {
            for (std::size_t c = 0; c < audio.channels.size(); ++c)
                pointers[c] = audio.channels[c].data() + at;
            request.append(AudioPCMBuffer{
                {static_cast<double>(audio.sampleRate), static_cast<int>(audio.channels.size())},
                pointers.data(),
                std::min(frames, total - at)});
        }
    });
    feeder.join();
}

class PocketSphinxRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PocketSphinxRecognizer::hasModel(PocketSphinxRecognizer::defaultModelFolder()))
            GTEST_SKIP() << "no PocketSphinx model installed";
    }

    std::shared_ptr<SpeechRecognitionTask> run(const std::shared_ptr<SpeechRecognitionRequest>& r) {
        return recognizer->recognitionTask(
            r, [this](const std::optional<SpeechRecognitionResult>& result,
                      const std::optional<SystemError>& error) {
                EXPECT_TRUE(MainThread::isCurrent());
                ++outcome.calls;
                if (result && result->isFinal)
                    outcome.finals.push_back(*result);
                else if (result)
                    outcome.partials.append(result->bestTranscription);
                if (error)
                    outcome.errors.push_back(*error);
            });
    }
    bool finished() const { return !outcome.finals.empty() || !outcome.errors.empty(); }

    test::VirtualScheduler sched;
    std::shared_ptr<PocketSphinxRecognizer> recognizer = std::make_shared<PocketSphinxRecognizer>();
    Outcome outcome;
};

} // namespace

TEST_F(PocketSphinxRecognizerTest, RecognisesSpeechAtAnyRate) {
    const QString sentence = QStringLiteral("please open the window and turn on the light");
    struct Format {
        int rate, channels;
    };
    for (const Format f : {Format{16000, 1}, Format{48000, 2}, Format{44100, 1}}) {
        SCOPED_TRACE(f.rate);
        recognizer = std::make_shared<PocketSphinxRecognizer>();
        outcome = {};
        const auto audio = WavFileReader::read(test::speak(sentence, f.rate, f.channels));
        ASSERT_TRUE(audio);
        auto request = std::make_shared<SpeechRecognitionRequest>();
        auto task = run(request);
        feed(*request, *audio);
        request->endAudio();
        ASSERT_TRUE(sched.runUntil([this] { return finished(); }, std::chrono::seconds(60)));
        sched.runPending();
        ASSERT_EQ(outcome.finals.size(), 1u);
        EXPECT_TRUE(outcome.errors.empty());
        const QString text = outcome.finals[0].bestTranscription;
        EXPECT_GE(test::wordRecall(sentence, text), 0.7) << text.toStdString();
        EXPECT_FALSE(outcome.partials.isEmpty());
        for (int i = 1; i < outcome.partials.size(); ++i)
            EXPECT_NE(outcome.partials[i], outcome.partials[i - 1]); // only changes are reported
    }
}

TEST_F(PocketSphinxRecognizerTest, SilenceAndNoAudioEndWithTheirCodes) {
    const QString domain = QString::fromLatin1(StreamingRecognizer::errorDomain);
    {
        auto request = std::make_shared<SpeechRecognitionRequest>();
        auto task = run(request);
        WavFileReader::Audio silence{16000, {std::vector<float>(16000, 0.0f)}};
        feed(*request, silence);
        request->endAudio();
        ASSERT_TRUE(sched.runUntil([this] { return finished(); }, std::chrono::seconds(60)));
        ASSERT_EQ(outcome.errors.size(), 1u);
        EXPECT_TRUE(outcome.errors[0].is(domain, StreamingRecognizer::NoSpeech));
        EXPECT_TRUE(outcome.finals.empty());
    }
    recognizer = std::make_shared<PocketSphinxRecognizer>();
    outcome = {};
    auto request = std::make_shared<SpeechRecognitionRequest>();
    auto task = run(request);
    request->endAudio();
    ASSERT_TRUE(sched.runUntil([this] { return finished(); }, std::chrono::seconds(60)));
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_TRUE(outcome.errors[0].is(domain, StreamingRecognizer::NoAudio));
}

TEST_F(PocketSphinxRecognizerTest, NothingArrivesAfterACancel) {
    const auto audio = WavFileReader::read(test::speak(QStringLiteral("good morning to you")));
    ASSERT_TRUE(audio);
    auto request = std::make_shared<SpeechRecognitionRequest>();
    auto task = run(request);
    feed(*request, *audio);
    bool taken = false;
    task->whenAllAudioTaken([&] { taken = true; });
    task->cancel();
    EXPECT_TRUE(task->isCancelled());
    request->endAudio();
    // Let the worker finish whatever it was doing (it is joined in the background), then drain
    // the main thread.
    recognizer.reset();
    BackgroundTask::waitForAll();
    sched.runPending();
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_FALSE(taken);
}

// The model loads ahead of the first recognition; a recording that starts while it loads keeps
// its audio and is decoded whole, and the decoder says when it has taken all of it, before its
// final result.
TEST_F(PocketSphinxRecognizerTest, APreparedModelServesARecordingStartedDuringTheLoad) {
    const QString sentence = QStringLiteral("turn off the radio in the kitchen");
    const auto audio = WavFileReader::read(test::speak(sentence));
    ASSERT_TRUE(audio);
    test::LogCapture logs;
    recognizer->prepare();
    recognizer->prepare(); // one load
    auto request = std::make_shared<SpeechRecognitionRequest>();
    auto task = run(request);
    int takenBeforeFinal = -1;
    task->whenAllAudioTaken([&] { takenBeforeFinal = static_cast<int>(outcome.finals.size()); });
    feed(*request, *audio);
    request->endAudio();
    ASSERT_TRUE(sched.runUntil([this] { return finished(); }, std::chrono::seconds(60)));
    sched.runPending();
    ASSERT_EQ(outcome.finals.size(), 1u) << outcome.errors.size();
    EXPECT_GE(test::wordRecall(sentence, outcome.finals[0].bestTranscription), 0.7)
        << outcome.finals[0].bestTranscription.toStdString();
    EXPECT_EQ(takenBeforeFinal, 0);
    EXPECT_EQ(logs.messages(QStringLiteral("Recognition"), LogLevel::Info)
                  .filter(QStringLiteral("PocketSphinxモデルを読み込みました"))
                  .size(),
              1);
}

TEST_F(PocketSphinxRecognizerTest, ABrokenModelFolderFailsWithAnError) {
    recognizer = std::make_shared<PocketSphinxRecognizer>(
        test::TestEnvironment::makeFolder(QStringLiteral("no-model")));
    auto request = std::make_shared<SpeechRecognitionRequest>();
    auto task = run(request);
    request->endAudio();
    ASSERT_TRUE(sched.runUntil([this] { return finished(); }, std::chrono::seconds(60)));
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0].code, StreamingRecognizer::ModelLoadFailed);
}

TEST(PocketSphinxProvider, ServesUsEnglishOnly) {
    PocketSphinxProvider provider;
    if (!provider.hasAnyModel())
        GTEST_SKIP() << "no PocketSphinx model installed";
    EXPECT_TRUE(provider.create(QStringLiteral("en-US")));
    EXPECT_TRUE(provider.create(QStringLiteral("en_US")));
    EXPECT_FALSE(provider.create(QStringLiteral("ja-JP")));
    EXPECT_FALSE(provider.create(QStringLiteral("en-GB")));
    auto fallback = provider.createDefault();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->localeIdentifier(), QStringLiteral("en-US"));
}

TEST(PocketSphinxProvider, EveryLanguageOfTheTableGetsARecognizer) {
    if (!PocketSphinxProvider().hasAnyModel())
        GTEST_SKIP() << "no PocketSphinx model installed";
    test::VirtualScheduler sched;
    test::LogCapture logs;
    SpeechRecognizer recognizer(std::make_unique<FakeAudioCapture>());
    for (const auto& language : SupportedLanguage::allLanguagesWithAuto()) {
        const auto locale = language.systemRecognizerLocale();
        recognizer.setLanguage(locale);
        SCOPED_TRACE(language.code.toStdString());
        EXPECT_EQ(recognizer.currentLocaleIdentifier(), locale.value_or(QStringLiteral("ja-JP")));
        ASSERT_NE(recognizer.recognizer(), nullptr);
        EXPECT_EQ(recognizer.recognizer()->localeIdentifier(), QStringLiteral("en-US"));
        EXPECT_TRUE(recognizer.isReady());
    }
    sched.runPending();
    EXPECT_TRUE(logs.messages(QStringLiteral("Recognition"), LogLevel::Error).isEmpty());
}
