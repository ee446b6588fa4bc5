// What a long hands-free dictation costs with the streaming recogniser (PocketSphinx): flite
// sentences with pauses between them, ten minutes by default, spoken into the real recogniser
// path (SpeechRecognizer, the request, the decoder) at the pace of a microphone. One short
// dictation comes first, as in a program that has been in use: it loads the model and teaches the
// decoder the voice.
//
// Printed: the resident memory before the long dictation, after each minute of it, at its peak
// and after it has ended (and once more after malloc_trim, which tells memory the program still
// holds from memory the allocator keeps); the time from the stop to the text, whether the 3.0 s
// limit for the final result fired, and the share of the spoken words found in the text.
//
// Goal: the peak at most the recording's 16-bit audio twice over above the memory before (19.2 MB
// for ten minutes at 16 kHz, so 38 MB), the memory after within 10% of the memory before, the
// text whole, and the text a few seconds after the stop on a quiet machine.
//
// Usage: long_dictation_benchmark [minutes] [pace] [dictations]: 10 minutes at the pace of a
// microphone (pace 1), one long dictation, by default. A pace above 1 speaks faster than real
// time, as far as the decoder keeps up. Build without sanitizers (their allocator keeps freed
// memory aside) and run it by hand on a quiet machine.

#include "capture/SpeechFixture.h"
#include "capture_benchmark/RecordedMicrophone.h"
#include "common/WavFileReader.h"
#include "managers/SpeechRecognizer.h"
#include "support/FakeCaptureAuthorization.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace quillory;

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

// A field of /proc/self/status in kB, as MB.
double statusMegabytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Lets the peak (VmHWM) start again from the current resident size.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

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

struct Outcome {
    std::optional<QString> text;
    bool failed = false;
    double secondsAfterStop = 0;
};

Outcome dictate(SpeechRecognizer& recognizer, test::RecordedMicrophone& microphone,
                const std::vector<float>& samples, bool reportMinutes) {
    microphone.load(samples);
    QEventLoop loop;
    Outcome outcome;
    const auto done = QObject::connect(&recognizer, &SpeechRecognizer::recordingCompleted, &loop,
                                       [&](const QString& t) {
                                           outcome.text = t;
                                           loop.quit();
                                       });
    const auto failed = QObject::connect(&recognizer, &SpeechRecognizer::errorOccurred, &loop,
                                         [&](const AnyError&) {
                                             outcome.failed = true;
                                             loop.quit();
                                         });
    recognizer.startRecording();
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
    recognizer.stopRecording();
    QTimer::singleShot(kOutcomeWaitMs, &loop, &QEventLoop::quit);
    if (!outcome.text && !outcome.failed)
        loop.exec();
    outcome.secondsAfterStop = sinceStop.elapsed() / 1000.0;
    QObject::disconnect(done);
    QObject::disconnect(failed);
    return outcome;
}

} // namespace

int main(int argc, char** argv) {
    test::TestEnvironment::setUp();
    QCoreApplication app(argc, argv);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const double pace = argc > 2 ? std::atof(argv[2]) : 1.0;
    const int dictations = argc > 3 ? std::atoi(argv[3]) : 1;

    const auto speech = dictatedText(minutes);
    const auto warmUp = WavFileReader::read(test::speak(QString::fromLatin1(kSentences[0])));
    if (!speech || !warmUp || warmUp->channels.empty()) {
        std::fprintf(stderr, "flite could not speak the sentences\n");
        return 1;
    }
    CaptureAuthorization::setCurrent(std::make_shared<FakeCaptureAuthorization>());
    test::LogCapture logs;

    auto owned = std::make_unique<test::RecordedMicrophone>(warmUp->channels.front(), kRate, pace);
    test::RecordedMicrophone* microphone = owned.get();
    SpeechRecognizer recognizer(std::move(owned));
    recognizer.setLanguage(QStringLiteral("en-US"));
    recognizer.prepare();
    const Outcome first = dictate(recognizer, *microphone, warmUp->channels.front(), false);
    if (!first.text) {
        std::fprintf(stderr, "the first, short dictation gave no text\n");
        return 1;
    }

    const double audioMegabytes = static_cast<double>(speech->samples.size()) * 2 / 1e6;
    std::printf("%.1f min of speech (%.1f MB as 16-bit audio), pace %.1f\n",
                static_cast<double>(speech->samples.size()) / kRate / 60, audioMegabytes, pace);
    for (int run = 1; run <= dictations; ++run) {
        waitMs(1000);
        logs.clear();
        const double before = statusMegabytes("VmRSS");
        resetPeak();
        std::printf("dictation %d: before %.1f MB\n", run, before);
        const Outcome o = dictate(recognizer, *microphone, speech->samples, true);
        const double peak = statusMegabytes("VmHWM");
        waitMs(2000);
        const double after = statusMegabytes("VmRSS");
        malloc_trim(0);
        const double trimmed = statusMegabytes("VmRSS");
        const bool limitHit = logs.contains(
            QStringLiteral("Recognition"), LogLevel::Error,
            QStringLiteral("認識タスクがタイムアウト。最終テキストで完了処理します。"));
        const QString text = o.text.value_or(QString());
        std::printf("  stop -> text %.2f s, limit %s, %s, recall %.3f (%lld of %lld words)\n",
                    o.secondsAfterStop, limitHit ? "hit" : "not hit",
                    o.failed ? "failed" : (o.text ? "text" : "no outcome"),
                    test::wordRecall(speech->words, text),
                    static_cast<long long>(test::words(text).size()),
                    static_cast<long long>(test::words(speech->words).size()));
        std::printf("  peak %.1f MB (+%.1f, %.2f x the audio), after %.1f MB (%+.1f%%), "
                    "after malloc_trim %.1f MB\n",
                    peak, peak - before, (peak - before) / audioMegabytes, after,
                    (after - before) / before * 100, trimmed);
        std::fflush(stdout);
    }
    CaptureAuthorization::setCurrent(nullptr);
    return 0;
}
