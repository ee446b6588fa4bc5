// What a long hands-free dictation costs: flite sentences with pauses between them, ten minutes
// by default, spoken into the real recogniser path at the pace of a microphone.
//
// The streaming recogniser (PocketSphinx): SpeechRecognizer, its request and the decoder. One
// short dictation comes first, as in a program that has been in use: it loads the model and
// teaches the decoder the voice.
// Whisper: WhisperRecognizer recording to its file, then the engine transcribing the file. The
// model has the shape of tiny with random weights (generated into a private model cache): its
// text is noise, but the memory of the recording, of its spectrogram and of the decoding is that
// of a real tiny model. A dictation of a minute comes first here: the engine's working memory
// comes with its first transcriptions.
//
// Printed: the resident memory before the long dictation, after each minute of it, at its peak
// and after it has ended (and once more after malloc_trim, which tells memory the program still
// holds from memory the allocator keeps); the time from the stop to the text; for PocketSphinx
// whether the 3.0 s limit for the final result fired and the share of the spoken words found in
// the text.
//
// Goal: the peak at most the recording's 16-bit audio twice over above the memory before (19.2 MB
// for ten minutes at 16 kHz, so 38 MB), the memory after within 10% of the memory before, the
// text whole, and the text a few seconds after the stop on a quiet machine.
//
// Usage: long_dictation_benchmark [minutes] [pace] [dictations] [pocketsphinx|whisper]: 10
// minutes at the pace of a microphone (pace 1), one long dictation, PocketSphinx, by default. A
// pace above 1 speaks faster than real time, as far as the decoder keeps up. Build without
// sanitizers (their allocator keeps freed memory aside) and run it by hand on a quiet machine.

#include "capture/SpeechFixture.h"
#include "capture_benchmark/RecordedMicrophone.h"
#include "common/WavFileReader.h"
#include "managers/SpeechRecognizer.h"
#include "managers/WhisperModelFiles.h"
#include "managers/WhisperRecognizer.h"
#include "support/FakeCaptureAuthorization.h"
#include "support/LogCapture.h"
#include "support/ProcessMemory.h"
#include "support/TestEnvironment.h"
#include "tools/ModelWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

using namespace quillory;

using quillory::test::resetPeak;
using quillory::test::statusMegabytes;

namespace {

constexpr int kRate = 16000;
constexpr int kReleaseAfterSpeechMs = 300;
// On a starved machine the decoder can be many minutes behind at the stop; the program's own
// watch gives up a decoder that stops taking audio, so this only guards against a hang.
constexpr int kOutcomeWaitMs = 2 * 3600 * 1000;

// A dictated text: sentences of a letter, a report and notes. The pauses between them vary, as a
// speaker's do: some are too short for the decoder to hear silence.
const char* const kSentences[] = {
    "thank you for your letter about the meeting next week",
    "i would like to move it to thursday afternoon if that works for everyone",
    "the report on the new office is almost ready and i will send it on monday",
    "we still need the numbers from the sales team before we can close the month",
    "please book a room for ten people with a large table and a projector",
    "the train leaves the station at seven in the morning and arrives before noon",
    "my sister has a small garden with apple trees and a few rows of vegetables",
    "the weather was cold and wet for most of the week but the weekend was sunny",
    "remember to buy bread milk and coffee on the way home from work",
    "the children played in the park until it was dark and then walked home",
    "our team finished the project two days early and the client was very happy",
    "the price of the new computer is higher than we planned for this year",
    "could you please call the bank and ask about the transfer from last friday",
    "the museum in the old town is open every day except on public holidays",
    "he wrote a long story about a family that moved to a house near the sea",
    "we have to change the password of the server before the end of the month",
    "the doctor said that i should walk for half an hour every day",
    "the river was high after the rain and the bridge was closed for a day",
    "i think the second plan is better because it costs less and takes less time",
    "the music at the party was too loud for us to talk to each other",
    "please send me the address of the hotel and the time of the dinner",
    "the library has moved to a new building next to the city hall",
    "she bought a red car last year and drives it to the office every morning",
    "the company will open two new shops in the north of the country next spring",
};
constexpr double kPauseSeconds[] = {0.4, 0.8, 1.5, 0.6, 1.0};

void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Speech {
    std::vector<float> samples;
    QString words;
};

// The sentences spoken one after another, with pauses, until `minutes` are full; a microphone's
// faint noise under all of it, so that the pauses are not digital silence.
std::optional<Speech> dictatedText(double minutes) {
    std::vector<std::vector<float>> spoken;
    for (const char* sentence : kSentences) {
        const auto audio = WavFileReader::read(test::speak(QString::fromLatin1(sentence)));
        if (!audio || audio->channels.empty() || audio->sampleRate != kRate)
            return std::nullopt;
        spoken.push_back(audio->channels.front());
    }
    Speech speech;
    const auto total = static_cast<std::size_t>(minutes * 60 * kRate);
    for (std::size_t i = 0; speech.samples.size() < total; ++i) {
        const auto& sentence = spoken[i % spoken.size()];
        speech.samples.insert(speech.samples.end(), sentence.begin(), sentence.end());
        const double pause = kPauseSeconds[i % std::size(kPauseSeconds)];
        speech.samples.insert(speech.samples.end(), static_cast<std::size_t>(pause * kRate), 0.0f);
        speech.words +=
            QString::fromLatin1(kSentences[i % std::size(kSentences)]) + QLatin1Char(' ');
    }
    std::uint32_t seed = 12345;
    for (float& sample : speech.samples) {
        seed = seed * 1664525u + 1013904223u;
        sample += (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.002f;
    }
    return speech;
}

// Lends a recogniser that owns its capture the benchmark's one microphone.
class BorrowedMicrophone : public AudioCapture {
public:
    explicit BorrowedMicrophone(AudioCapture& microphone)
        : microphone_(microphone) {}
    void setPreferredDevice(const QString& id) override { microphone_.setPreferredDevice(id); }
    AudioFormat inputFormat() override { return microphone_.inputFormat(); }
    void installTap(int frames, TapBlock block) override {
        microphone_.installTap(frames, std::move(block));
    }
    void removeTap() override { microphone_.removeTap(); }
    void setFailureHandler(FailureHandler handler) override {
        microphone_.setFailureHandler(std::move(handler));
    }
    std::optional<SystemError> start() override { return microphone_.start(); }
    void stop() override { microphone_.stop(); }
    bool isRunning() const override { return microphone_.isRunning(); }

private:
    AudioCapture& microphone_;
};

// The outcome of a dictation, as the recogniser's signals tell it.
struct Outcome {
    std::optional<QString> text;
    bool failed = false;
    bool done() const { return text || failed; }
};

// One dictation: `start`, the microphone saying `samples`, the stop 0.3 s after the last of
// them, then the event loop until the outcome has come. The seconds from the stop to the outcome.
double dictate(test::RecordedMicrophone& microphone, const std::vector<float>& samples,
               bool reportMinutes, const std::function<void()>& start,
               const std::function<void()>& stop, const Outcome& outcome) {
    microphone.load(samples);
    start();
    std::size_t minute = 1;
    while (!microphone.spoken) {
        waitMs(50);
        if (reportMinutes && microphone.samplesSpoken >= minute * 60 * kRate) {
            std::printf("  after %2zu min: %.1f MB\n", minute, statusMegabytes("VmRSS"));
            std::fflush(stdout);
            ++minute;
        }
    }
    waitMs(kReleaseAfterSpeechMs);
    QElapsedTimer sinceStop;
    sinceStop.start();
    stop();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (outcome.done())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(kOutcomeWaitMs, &loop, &QEventLoop::quit);
    if (!outcome.done())
        loop.exec();
    return sinceStop.elapsed() / 1000.0;
}

// Runs the long dictations through `dictateOnce` (which returns the seconds from the stop to the
// outcome) and prints the figures of each.
void measure(const Speech& speech, int dictations,
             const std::function<double(Outcome&)>& dictateOnce, test::LogCapture& logs,
             bool textCounts) {
    const double audioMegabytes = static_cast<double>(speech.samples.size()) * 2 / 1e6;
    for (int run = 1; run <= dictations; ++run) {
        waitMs(1000);
        logs.clear();
        const double before = statusMegabytes("VmRSS");
        resetPeak();
        std::printf("dictation %d: before %.1f MB\n", run, before);
        Outcome o;
        const double secondsAfterStop = dictateOnce(o);
        const double peak = statusMegabytes("VmHWM");
        waitMs(2000);
        const double after = statusMegabytes("VmRSS");
        malloc_trim(0);
        const double trimmed = statusMegabytes("VmRSS");
        const QString text = o.text.value_or(QString());
        std::printf("  stop -> text %.2f s, %s", secondsAfterStop,
                    o.failed ? "failed" : (o.text ? "text" : "no outcome"));
        if (textCounts) {
            const bool limitHit = logs.contains(
                QStringLiteral("Recognition"), LogLevel::Error,
                QStringLiteral("認識タスクがタイムアウト。最終テキストで完了処理します。"));
            std::printf(", limit %s, recall %.3f (%lld of %lld words)",
                        limitHit ? "hit" : "not hit", test::wordRecall(speech.words, text),
                        static_cast<long long>(test::words(text).size()),
                        static_cast<long long>(test::words(speech.words).size()));
        }
        std::printf("\n  peak %.1f MB (+%.1f, %.2f x the audio), after %.1f MB (%+.1f%%), "
                    "after malloc_trim %.1f MB\n",
                    peak, peak - before, (peak - before) / audioMegabytes, after,
                    (after - before) / before * 100, trimmed);
        std::fflush(stdout);
    }
}

int measurePocketSphinx(const Speech& speech, double pace, int dictations) {
    const auto warmUp = WavFileReader::read(test::speak(QString::fromLatin1(kSentences[0])));
    if (!warmUp || warmUp->channels.empty()) {
        std::fprintf(stderr, "flite could not speak the sentences\n");
        return 1;
    }
    CaptureAuthorization::setCurrent(std::make_shared<FakeCaptureAuthorization>());
    test::LogCapture logs;
    test::RecordedMicrophone microphone(warmUp->channels.front(), kRate, pace);
    SpeechRecognizer recognizer(std::make_unique<BorrowedMicrophone>(microphone));
    recognizer.setLanguage(QStringLiteral("en-US"));
    recognizer.prepare();
    const auto dictateOnce = [&](const std::vector<float>& samples, bool reportMinutes,
                                 Outcome& outcome) {
        const auto done = QObject::connect(&recognizer, &SpeechRecognizer::recordingCompleted,
                                           [&](const QString& t) { outcome.text = t; });
        const auto failed = QObject::connect(&recognizer, &SpeechRecognizer::errorOccurred,
                                             [&](const AnyError&) { outcome.failed = true; });
        const double seconds = dictate(
            microphone, samples, reportMinutes, [&] { recognizer.startRecording(); },
            [&] { recognizer.stopRecording(); }, outcome);
        QObject::disconnect(done);
        QObject::disconnect(failed);
        return seconds;
    };
    Outcome first;
    dictateOnce(warmUp->channels.front(), false, first);
    if (!first.text) {
        std::fprintf(stderr, "the first, short dictation gave no text\n");
        return 1;
    }
    measure(
        speech, dictations,
        [&](Outcome& outcome) { return dictateOnce(speech.samples, true, outcome); }, logs, true);
    CaptureAuthorization::setCurrent(nullptr);
    return 0;
}

int measureWhisper(const Speech& speech, double pace, int dictations) {
    const QString folder =
        WhisperModelFiles::modelCacheRoot() + QLatin1Char('/') + variantName(WhisperModel::Tiny);
    QDir().mkpath(folder);
    whisper::tools::ModelWriter writer;
    writer.hparams = whisper::tools::ModelWriter::variant("tiny");
    writer.write(QUILLORY_TEST_FIXTURES "/engine/vocab-multilingual.ggml",
                 (folder + QLatin1Char('/') + WhisperModelFiles::modelFileName(WhisperModel::Tiny))
                     .toStdString());
    CaptureAuthorization::setCurrent(std::make_shared<FakeCaptureAuthorization>());
    test::LogCapture logs;
    test::RecordedMicrophone microphone(speech.samples, kRate, pace);
    WhisperRecognizer recognizer(nullptr, {}, [&]() -> std::unique_ptr<AudioCapture> {
        return std::make_unique<BorrowedMicrophone>(microphone);
    });
    bool loaded = false;
    std::optional<QString> loadFailure;
    recognizer.loadModel(WhisperModel::Tiny, QStringLiteral("en"),
                         [&](std::optional<QString> failure) {
                             loaded = true;
                             loadFailure = failure;
                         });
    while (!loaded)
        waitMs(50);
    if (loadFailure || !recognizer.isModelLoaded()) {
        std::fprintf(stderr, "the generated model did not load: %s\n",
                     qPrintable(loadFailure.value_or(QString())));
        return 1;
    }
    std::uint64_t dictation = 0;
    const auto dictateOnce = [&](const std::vector<float>& samples, bool reportMinutes,
                                 Outcome& outcome) {
        ++dictation;
        const auto done =
            QObject::connect(&recognizer, &WhisperRecognizer::transcriptionCompleted,
                             [&](std::uint64_t, const QString& t) { outcome.text = t; });
        const auto failed =
            QObject::connect(&recognizer, &WhisperRecognizer::errorOccurred,
                             [&](std::uint64_t, const AnyError&) { outcome.failed = true; });
        const double seconds = dictate(
            microphone, samples, reportMinutes, [&] { recognizer.startRecording(dictation); },
            [&] { recognizer.stopRecording(); }, outcome);
        QObject::disconnect(done);
        QObject::disconnect(failed);
        return seconds;
    };
    // The engine's working memory comes with its first transcriptions, and grows with the first
    // that spans several windows: three windows of the dictation bring all of it.
    const std::vector<float> first(speech.samples.begin(),
                                   speech.samples.begin() +
                                       std::min<std::ptrdiff_t>(65 * kRate, speech.samples.size()));
    Outcome warm;
    dictateOnce(first, false, warm);
    measure(
        speech, dictations,
        [&](Outcome& outcome) { return dictateOnce(speech.samples, true, outcome); }, logs, false);
    CaptureAuthorization::setCurrent(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    test::TestEnvironment::setUp();
    QCoreApplication app(argc, argv);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const double pace = argc > 2 ? std::atof(argv[2]) : 1.0;
    const int dictations = argc > 3 ? std::atoi(argv[3]) : 1;
    const bool whisper = argc > 4 && QByteArray(argv[4]) == "whisper";

    const auto speech = dictatedText(minutes);
    if (!speech) {
        std::fprintf(stderr, "flite could not speak the sentences\n");
        return 1;
    }
    std::printf("%s: %.1f min of speech (%.1f MB as 16-bit audio), pace %.1f\n",
                whisper ? "Whisper" : "PocketSphinx",
                static_cast<double>(speech->samples.size()) / kRate / 60,
                static_cast<double>(speech->samples.size()) * 2 / 1e6, pace);
    std::fflush(stdout);
    return whisper ? measureWhisper(*speech, pace, dictations)
                   : measurePocketSphinx(*speech, pace, dictations);
}
