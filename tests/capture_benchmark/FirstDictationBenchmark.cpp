// How often the first dictation after the system recogniser was set up loses its text on a busy
// machine. Each run builds a fresh recogniser (so a fresh PocketSphinx decoder with no model
// loaded), as the start of the program or a change of language does, presses after a chosen
// delay, speaks a flite sentence into it at the pace of a microphone, releases 0.3 s after the
// sentence and waits for the outcome on the real event loop.
//
// Printed per run and summed: whether the 3.0 s limit after the release fired, whether the
// dictation ended without text, the share of the sentence's words recognised and the time from
// the release to the end.
//
// Usage: first_dictation_benchmark [runs] [press-delay-ms]: 100 runs, pressing at once, by
// default. The slow case needs a busy machine beside it, e.g. 28 busy shell loops on 8 cores:
//   for i in $(seq 28); do sh -c 'while :; do :; done' & done
// Build without sanitizers.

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
#include <QTimer>

#include <cstdio>

using namespace quillory;

namespace {

const QString kSentence = QStringLiteral("please open the window and turn on the light");
constexpr int kReleaseAfterSentenceMs = 300;
constexpr int kOutcomeWaitMs = 60000;

struct Outcome {
    bool limitHit = false;
    bool noText = false;
    double recall = 0;
    double secondsAfterRelease = 0;
};

void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

Outcome dictateOnce(const WavFileReader::Audio& audio, int pressDelayMs, test::LogCapture& logs) {
    logs.clear();
    auto owned =
        std::make_unique<test::RecordedMicrophone>(audio.channels.front(), audio.sampleRate);
    test::RecordedMicrophone* capture = owned.get();
    SpeechRecognizer recognizer(std::move(owned));
    // As the program does at start and on a change of language.
    recognizer.setLanguage(QStringLiteral("en-US"));
    recognizer.prepare();

    QEventLoop loop;
    std::optional<QString> text;
    bool failed = false;
    QObject::connect(&recognizer, &SpeechRecognizer::recordingCompleted, &loop,
                     [&](const QString& t) {
                         text = t;
                         loop.quit();
                     });
    QObject::connect(&recognizer, &SpeechRecognizer::errorOccurred, &loop, [&](const AnyError&) {
        failed = true;
        loop.quit();
    });

    if (pressDelayMs > 0)
        waitMs(pressDelayMs);
    recognizer.startRecording();
    while (!capture->spoken)
        waitMs(10);
    waitMs(kReleaseAfterSentenceMs);
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    recognizer.stopRecording();
    QTimer::singleShot(kOutcomeWaitMs, &loop, &QEventLoop::quit);
    if (!text && !failed)
        loop.exec();

    Outcome outcome;
    outcome.secondsAfterRelease = sinceRelease.elapsed() / 1000.0;
    outcome.limitHit =
        logs.contains(QStringLiteral("Recognition"), LogLevel::Error,
                      QStringLiteral("認識タスクがタイムアウト。最終テキストで完了処理します。"));
    outcome.noText = !text || text->trimmed().isEmpty();
    outcome.recall = text ? test::wordRecall(kSentence, *text) : 0.0;
    return outcome;
}

} // namespace

int main(int argc, char** argv) {
    test::TestEnvironment::setUp();
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 100;
    const int pressDelayMs = argc > 2 ? std::atoi(argv[2]) : 0;

    const QString spoken = test::speak(kSentence);
    const auto audio = WavFileReader::read(spoken);
    if (!audio || audio->channels.empty()) {
        std::fprintf(stderr, "flite could not speak the sentence\n");
        return 1;
    }
    CaptureAuthorization::setCurrent(std::make_shared<FakeCaptureAuthorization>());
    test::LogCapture logs;

    int limitHits = 0, noText = 0, noTextAfterLimit = 0;
    double slowest = 0;
    for (int run = 1; run <= runs; ++run) {
        const Outcome o = dictateOnce(*audio, pressDelayMs, logs);
        limitHits += o.limitHit;
        noText += o.noText;
        noTextAfterLimit += o.limitHit && o.noText;
        slowest = std::max(slowest, o.secondsAfterRelease);
        std::printf("run %3d: %.2f s after the release, limit %s, %s, recall %.2f\n", run,
                    o.secondsAfterRelease, o.limitHit ? "hit" : "not hit",
                    o.noText ? "no text" : "text", o.recall);
        std::fflush(stdout);
    }
    std::printf("%d runs (press %d ms after the set-up): %d hit the limit, %d gave no text "
                "(%d of them after the limit); slowest end %.2f s after the release\n",
                runs, pressDelayMs, limitHits, noText, noTextAfterLimit, slowest);
    CaptureAuthorization::setCurrent(nullptr);
    return 0;
}
