// The real PocketSphinx recogniser on spoken sentences. A fresh recogniser (and so a fresh decoder)
// per case, with a store of learnt means of its own: a decoder's result depends on what it and the
// decoders before it heard.
#include "platform/PocketSphinxRecognizer.h"
#include "capture/SpeechFixture.h"
#include "common/BackgroundTask.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/WavFileReader.h"
#include "managers/SpeechRecognizer.h"
#include "models/SupportedLanguage.h"
#include "support/FakeAudioCapture.h"
#include "support/HeldWrites.h"
#include "support/LogCapture.h"
#include "support/TestFifo.h"
#include "support/VirtualScheduler.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <condition_variable>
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

    // A recogniser that starts from what `means` holds; by default from nothing, with a file of
    // its own that no other case reads.
    static std::shared_ptr<PocketSphinxRecognizer>
    fresh(std::shared_ptr<CepstralMeanStore> means = nullptr) {
        if (!means)
            means = std::make_shared<CepstralMeanStore>(meanFile());
        return std::make_shared<PocketSphinxRecognizer>(
            PocketSphinxRecognizer::defaultModelFolder(), std::move(means));
    }
    static QString meanFile() {
        return test::TestEnvironment::makeFolder(QStringLiteral("means")) + QStringLiteral("/mean");
    }

    // One whole recognition of `audio`: its final text, empty when it ended otherwise.
    QString recognise(const WavFileReader::Audio& audio) {
        outcome = {};
        auto request = std::make_shared<SpeechRecognitionRequest>();
        auto task = run(request);
        feed(*request, audio);
        request->endAudio();
        EXPECT_TRUE(sched.runUntil([this] { return finished(); }, std::chrono::seconds(60)));
        sched.runPending();
        return outcome.finals.empty() ? QString() : outcome.finals[0].bestTranscription;
    }

    test::VirtualScheduler sched;
    std::shared_ptr<PocketSphinxRecognizer> recognizer = fresh();
    Outcome outcome;
};

const QString kRecognition = QStringLiteral("Recognition");
const QString kWarmUpLine = QStringLiteral("認識し直します");
const QString kCarriedLine = QStringLiteral("学習済みの音声の正規化値で認識を始めます");

// In flite's default voice a cold decoder makes nothing of this sentence and a warm one gets every
// word, with no words on the edge between two readings (as "turn on the light" and "are not alike"
// are in that voice).
const QString kSpokenErrand = QStringLiteral("remind me to buy milk and bread on the way home");

// flite's default voice: far from the model's start values, where "rms" is close to them.
WavFileReader::Audio defaultVoice(const QString& sentence) {
    const auto audio = WavFileReader::read(test::speak(sentence, 16000, 1, QStringLiteral("kal")));
    EXPECT_TRUE(audio);
    return audio.value_or(WavFileReader::Audio{});
}

// While it lives, holds the worker at the warm-up's log line until the test lets it go.
class PauseAtWarmUp {
public:
    PauseAtWarmUp()
        : sink_(std::make_shared<Sink>()) {
        Logger::addSink(sink_);
    }
    ~PauseAtWarmUp() {
        release();
        Logger::removeSink(sink_);
    }
    bool reached() {
        std::lock_guard lock(sink_->mutex);
        return sink_->reached;
    }
    void release() {
        std::lock_guard lock(sink_->mutex);
        sink_->released = true;
        sink_->wake.notify_all();
    }

private:
    struct Sink : LogSink {
        void write(const LogRecord& record) override {
            if (!record.message.contains(kWarmUpLine))
                return;
            std::unique_lock lock(mutex);
            reached = true;
            wake.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
        }
        std::mutex mutex;
        std::condition_variable wake;
        bool reached = false;
        bool released = false;
    };
    std::shared_ptr<Sink> sink_;
};

} // namespace

TEST_F(PocketSphinxRecognizerTest, RecognisesSpeechAtAnyRate) {
    const QString sentence = QStringLiteral("please open the window and turn on the light");
    struct Format {
        int rate, channels;
    };
    for (const Format f : {Format{16000, 1}, Format{48000, 2}, Format{44100, 1}}) {
        SCOPED_TRACE(f.rate);
        recognizer = fresh();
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
    recognizer = fresh();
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

// A fresh decoder's first utterance comes out about as well as the same audio decoded again once
// the decoder is warm, for a voice far from the model's start values and for a recorded one.
TEST_F(PocketSphinxRecognizerTest, AFreshDecodersFirstUtteranceIsAsGoodAsAWarmOnes) {
    const QString& sentence = kSpokenErrand;
    const auto recorded =
        WavFileReader::read(QStringLiteral(QUILLORY_TEST_FIXTURES "/audio/jfk-16k.wav"));
    ASSERT_TRUE(recorded);
    struct Case {
        const char* name;
        WavFileReader::Audio audio;
        QString expected;
    };
    const Case cases[] = {
        {"flite's default voice", defaultVoice(sentence), sentence},
        {"a recorded voice", *recorded,
         QStringLiteral("and so my fellow americans ask not what your country can do for you ask "
                        "what you can do for your country")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recognizer = fresh();
        const QString first = recognise(c.audio);
        const QString warm = recognise(c.audio);
        const double warmRecall = test::wordRecall(c.expected, warm);
        EXPECT_GE(warmRecall, 0.7) << warm.toStdString();
        EXPECT_GE(test::wordRecall(c.expected, first), warmRecall - 0.1)
            << "first: " << first.toStdString() << "\nwarm: " << warm.toStdString();
    }
}

// A recogniser made later (a change of language in this run, or the next run with the file)
// starts from the mean an earlier one learnt, and so needs no warm-up for a good first result.
TEST_F(PocketSphinxRecognizerTest, ALaterRecognizerStartsFromTheMeanAnEarlierOneLearnt) {
    const QString path = meanFile();
    const auto store = std::make_shared<CepstralMeanStore>(path);
    recognizer = fresh(store);
    const QString teaching = QStringLiteral("call my mother tomorrow morning");
    EXPECT_GE(test::wordRecall(teaching, recognise(defaultVoice(teaching))), 0.7);
    store->waitForWrites();
    const QFileInfo file(path);
    ASSERT_TRUE(file.isFile());
    EXPECT_TRUE(file.size() > 0 && file.size() % 4 == 0) << file.size();
    EXPECT_EQ(file.permissions() & 0x0077, 0); // the group and others: nothing

    const QString& sentence = kSpokenErrand;
    const auto audio = defaultVoice(sentence);
    struct Case {
        const char* name;
        std::shared_ptr<CepstralMeanStore> means;
    };
    for (const Case& c : {Case{"the same store", store},
                          Case{"the next run", std::make_shared<CepstralMeanStore>(path)}}) {
        SCOPED_TRACE(c.name);
        recognizer = fresh(c.means);
        test::LogCapture logs;
        const QString text = recognise(audio);
        EXPECT_GE(test::wordRecall(sentence, text), 0.7) << text.toStdString();
        EXPECT_EQ(logs.messages(kRecognition, LogLevel::Info).filter(kCarriedLine).size(), 1);
        EXPECT_TRUE(logs.messages(kRecognition).filter(kWarmUpLine).isEmpty());
    }
}

// A file that cannot be used leaves the decoder where a first run does: the warm-up serves, and
// the mean learnt replaces the file.
TEST_F(PocketSphinxRecognizerTest, AnUnusableMeanFileIsIgnored) {
    const QString path = meanFile();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xff\xff\xc0\x7f damaged");
    }
    const auto store = std::make_shared<CepstralMeanStore>(path);
    recognizer = fresh(store);
    test::LogCapture logs;
    const QString& sentence = kSpokenErrand;
    const QString text = recognise(defaultVoice(sentence));
    EXPECT_GE(test::wordRecall(sentence, text), 0.7) << text.toStdString();
    EXPECT_EQ(logs.messages(kRecognition, LogLevel::Error).filter(path).size(), 1);
    EXPECT_EQ(logs.messages(kRecognition).filter(kWarmUpLine).size(), 1);
    store->waitForWrites();
    EXPECT_TRUE(std::make_shared<CepstralMeanStore>(path)->mean(13));
}

// A pipe in place of the mean's file, or a link to one, never holds the decoder's worker: the
// dictation is heard and its text delivered, the file is named once in the log, and the mean
// learnt replaces it with a file of our own (what a link named stays as it was).
TEST_F(PocketSphinxRecognizerTest, APipeAtTheMeanFileHoldsUpNoDictation) {
    const QString& sentence = kSpokenErrand;
    const auto audio = defaultVoice(sentence);
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "a link to a pipe" : "a pipe");
        const QString path = meanFile();
        const QString elsewhere = test::TestEnvironment::makeFolder(QStringLiteral("elsewhere")) +
                                  QStringLiteral("/pipe");
        test::TestFifo pipe(throughLink ? elsewhere : path);
        ASSERT_TRUE(pipe.created());
        if (throughLink) {
            ASSERT_TRUE(QFile::link(elsewhere, path));
        }
        const auto store = std::make_shared<CepstralMeanStore>(path);
        recognizer = fresh(store);
        test::LogCapture logs;
        const QString text = recognise(audio);
        EXPECT_GE(test::wordRecall(sentence, text), 0.7) << text.toStdString();
        EXPECT_EQ(logs.messages(kRecognition, LogLevel::Error).filter(path).size(), 1);
        EXPECT_EQ(logs.messages(kRecognition).filter(kWarmUpLine).size(), 1);
        // Looked at, not read: a read of a pipe still there would wait for good.
        store->waitForWrites();
        const QFileInfo file(path);
        EXPECT_TRUE(file.isFile() && !file.isSymLink());
        EXPECT_EQ(file.size(), 13 * 4);
        if (throughLink) {
            EXPECT_TRUE(pipe.stillThere());
        }
    }
}

// The mean is written after the text is out, on a thread of its own: a disk that takes its time
// delays no final text, and the mean reaches the file once the disk takes it.
TEST_F(PocketSphinxRecognizerTest, TheFinalTextDoesNotWaitForTheMeansWrite) {
    const QString path = meanFile();
    const auto store = std::make_shared<CepstralMeanStore>(path);
    recognizer = fresh(store);
    test::HeldWrites disk;
    const QString& sentence = kSpokenErrand;
    const QString text = recognise(defaultVoice(sentence));
    EXPECT_GE(test::wordRecall(sentence, text), 0.7) << text.toStdString();
    // The text came while the write of its mean still waits for the disk.
    EXPECT_TRUE(disk.waitUntilHolding());
    disk.release();
    store->waitForWrites();
    EXPECT_EQ(disk.arrived(), 1);
    EXPECT_TRUE(std::make_shared<CepstralMeanStore>(path)->mean(13));
}

// Silence teaches the decoder nothing: it ends with NoSpeech, also when longer than the warm-up,
// hands no mean on, and leaves the warm-up to the next utterance.
TEST_F(PocketSphinxRecognizerTest, SilenceLeavesTheWarmUpToTheNextUtterance) {
    const QString path = meanFile();
    const auto store = std::make_shared<CepstralMeanStore>(path);
    recognizer = fresh(store);
    test::LogCapture logs;
    const int rate = 16000;
    const WavFileReader::Audio silence{
        rate,
        {std::vector<float>(
            static_cast<std::size_t>((PocketSphinxRecognizer::kWarmUpSeconds + 1) * rate), 0.0f)}};
    EXPECT_TRUE(recognise(silence).isEmpty());
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_TRUE(outcome.errors[0].is(QString::fromLatin1(StreamingRecognizer::errorDomain),
                                     StreamingRecognizer::NoSpeech));
    store->waitForWrites();
    EXPECT_FALSE(QFileInfo::exists(path));

    const QString& sentence = kSpokenErrand;
    const QString text = recognise(defaultVoice(sentence));
    EXPECT_GE(test::wordRecall(sentence, text), 0.7) << text.toStdString();
    EXPECT_EQ(logs.messages(kRecognition).filter(kWarmUpLine).size(), 2);
    store->waitForWrites();
    EXPECT_TRUE(QFileInfo::exists(path));
}

// A cancel while the warm-up decodes the audio again: nothing more reaches the handler, and the
// cut-off utterance hands no mean on.
TEST_F(PocketSphinxRecognizerTest, ACancelDuringTheWarmUpDeliversNothing) {
    const QString path = meanFile();
    recognizer = fresh(std::make_shared<CepstralMeanStore>(path));
    PauseAtWarmUp pause;
    auto request = std::make_shared<SpeechRecognitionRequest>();
    auto task = run(request);
    feed(*request, defaultVoice(QStringLiteral("turn off the radio in the kitchen")));
    request->endAudio();
    ASSERT_TRUE(sched.runUntil([&] { return pause.reached(); }, std::chrono::seconds(60)));
    const int callsBefore = outcome.calls;
    task->cancel();
    pause.release();
    recognizer.reset();
    BackgroundTask::waitForAll();
    sched.runPending();
    EXPECT_EQ(outcome.calls, callsBefore);
    EXPECT_TRUE(outcome.finals.empty());
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The pass over a short first utterance comes after its last chunk. It is still the decoding of
// that audio: the wait for the final text (whenAllAudioTaken) starts only after it, and the pass
// reports its steps, so that on a starved machine it reads as neither late nor stuck.
TEST_F(PocketSphinxRecognizerTest, TheWaitForTheFinalTextStartsAfterTheWarmUpPass) {
    recognizer = fresh(std::make_shared<CepstralMeanStore>(meanFile()));
    PauseAtWarmUp pause;
    auto request = std::make_shared<SpeechRecognitionRequest>();
    auto task = run(request);
    bool allTaken = false;
    task->whenAllAudioTaken([&] { allTaken = true; });
    const auto audio = defaultVoice(QStringLiteral("call my mother"));
    ASSERT_LT(audio.frameCount(), 2 * 16000) << "the pass must come after the last chunk";
    feed(*request, audio);
    request->endAudio();
    ASSERT_TRUE(sched.runUntil([&] { return pause.reached(); }, std::chrono::seconds(60)));
    EXPECT_EQ(request->progressCount(), request->appendedBufferCount());
    // Anything the worker handed over before the pass has been posted by now.
    sched.runPending();
    EXPECT_FALSE(allTaken) << "the wait would start while the audio is still being decoded";
    pause.release();
    ASSERT_TRUE(sched.runUntil([this] { return finished(); }, std::chrono::seconds(60)));
    sched.runPending();
    EXPECT_TRUE(allTaken);
    EXPECT_GT(request->progressCount(), request->appendedBufferCount());
    EXPECT_EQ(outcome.finals.size(), 1u);
}

// A long dictation is decoded in stretches, each ended at a pause or at the longest an utterance
// may be, so that the decoder never holds (or decodes again at the stop) more than one of them;
// the live text and the final text keep every stretch. The stretches are seconds long here
// instead of tens of seconds, so that a short recording has several.
TEST_F(PocketSphinxRecognizerTest, ALongDictationIsDecodedInStretchesWithEveryWordKept) {
    const PocketSphinxRecognizer::Stretch stretch{2.0, 5.0};
    recognizer = std::make_shared<PocketSphinxRecognizer>(
        PocketSphinxRecognizer::defaultModelFolder(),
        std::make_shared<CepstralMeanStore>(meanFile()), stretch);
    // The second sentence runs past the longest stretch without a pause.
    const QStringList sentences = {
        QStringLiteral("please open the window and turn on the light"),
        QStringLiteral("the children played in the park until it was dark and then they walked "
                       "home along the river"),
        QStringLiteral("remember to buy coffee on the way"),
    };
    WavFileReader::Audio dictation{16000, {{}}};
    std::vector<float>& samples = dictation.channels.front();
    for (const QString& sentence : sentences) {
        const auto spoken = WavFileReader::read(test::speak(sentence));
        ASSERT_TRUE(spoken);
        samples.insert(samples.end(), spoken->channels.front().begin(),
                       spoken->channels.front().end());
        samples.insert(samples.end(), 16000, 0.0f);
    }
    // A microphone's faint noise, so that the pauses are not digital silence.
    std::uint32_t seed = 7;
    for (float& sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        sample += (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.002f;
    }
    test::LogCapture logs;
    const QString text = recognise(dictation);

    const QStringList ends = logs.messages(kRecognition, LogLevel::Debug)
                                 .filter(QStringLiteral("秒の音声で発話を区切りました"));
    EXPECT_GE(ends.size(), 2) << "the dictation was decoded as one utterance";
    for (const QString& end : ends)
        EXPECT_LE(end.section(QStringLiteral("秒"), 0, 0).toDouble(), stretch.longestSeconds)
            << end.toStdString();
    for (const QString& sentence : sentences) {
        EXPECT_GE(test::wordRecall(sentence, text), 0.7)
            << sentence.toStdString() << "\nin: " << text.toStdString();
    }
    ASSERT_FALSE(outcome.partials.isEmpty());
    EXPECT_GE(test::wordRecall(sentences.front(), outcome.partials.back()), 0.7)
        << "the live text lost the first stretch: " << outcome.partials.back().toStdString();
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
