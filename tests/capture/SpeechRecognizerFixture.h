/*
 * Sets up the streaming recogniser over fakes and collects every report it makes, for tests to
 * check. SetUp installs a provider that offers Japanese and English plus fake permissions as
 * process-wide instances. It then hands a 48 kHz mono fake capture to a new recogniser and
 * connects each of the recogniser's signals to a collecting member. TearDown destroys the
 * recogniser before it uninstalls those instances. Tests drive a recording through start() or
 * recordFourBuffersAndRelease() and read the collected texts, errors, levels and counts.
 */
#pragma once

// The streaming recogniser on fakes (its capture, the recognition provider, the permissions) and
// the virtual clock, with every report it makes collected.
#include "managers/SpeechRecognizer.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeCaptureAuthorization.h"
#include "support/FakeStreamingRecognizer.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillory::test {

class SpeechRecognizerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        provider->supportedLocales = {QStringLiteral("ja-JP"), QStringLiteral("en-US")};
        StreamingRecognizer::setProvider(provider);
        CaptureAuthorization::setCurrent(auth);
        // The raw pointer is kept before ownership moves into the recogniser; it stays valid only
        // while the recogniser lives.
        auto fake = std::make_unique<FakeAudioCapture>(AudioFormat{48000, 1});
        capture = fake.get();
        recognizer = std::make_unique<SpeechRecognizer>(std::move(fake));
        QObject::connect(recognizer.get(), &SpeechRecognizer::textUpdated,
                         [this](const QString& t) { texts.append(t); });
        QObject::connect(recognizer.get(), &SpeechRecognizer::errorOccurred,
                         [this](const AnyError& e) { errors.push_back(e); });
        QObject::connect(recognizer.get(), &SpeechRecognizer::recordingStarted,
                         [this] { ++started; });
        QObject::connect(recognizer.get(), &SpeechRecognizer::audioLevelUpdated,
                         [this](float l) { levels.push_back(l); });
        QObject::connect(recognizer.get(), &SpeechRecognizer::recordingCompleted,
                         [this](const QString& t) { completed.append(t); });
    }
    void TearDown() override {
        // The recogniser goes first, so its destruction still runs with the fake provider and
        // permissions installed.
        recognizer.reset();
        StreamingRecognizer::setProvider(nullptr);
        CaptureAuthorization::setCurrent(nullptr);
    }

    std::shared_ptr<FakeRecognitionTask> task() const {
        // Null when the provider made no recogniser yet or that recogniser has no task.
        auto current = provider->last();
        return current ? current->lastTask() : nullptr;
    }
    // Starts a recording and lets its posted start notice run.
    void start() {
        recognizer->startRecording();
        sched.runPending();
    }
    // Records four buffers of audio, then the release; returns the recording's task.
    std::shared_ptr<FakeRecognitionTask> recordFourBuffersAndRelease() {
        start();
        // Taken right after the start, before any audio or the release.
        auto t = task();
        // The generator returns 0.1 whatever its arguments, so the audio holds one steady level.
        capture->generate(1.0, [](int, std::int64_t) { return 0.1f; });
        capture->deliverOnThread(4);
        recognizer->stopRecording();
        return t;
    }
    bool logged(LogLevel level, const char* message) const {
        // Only messages in the "Recognition" category count.
        return logs.contains(QStringLiteral("Recognition"), level, QString::fromUtf8(message));
    }

    test::VirtualScheduler sched;
    test::LogCapture logs;
    std::shared_ptr<FakeStreamingRecognizerProvider> provider =
        std::make_shared<FakeStreamingRecognizerProvider>();
    std::shared_ptr<FakeCaptureAuthorization> auth = std::make_shared<FakeCaptureAuthorization>();
    // Not owned: the recogniser owns the fake capture.
    FakeAudioCapture* capture = nullptr;
    std::unique_ptr<SpeechRecognizer> recognizer;
    QStringList texts, completed;
    std::vector<AnyError> errors;
    std::vector<float> levels;
    int started = 0;
};

} // namespace quillory::test
