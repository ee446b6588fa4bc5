/*
 * A test fixture that runs the recording coordinator against fake speech, Whisper, text input,
 * post-processing, history and desktop ports, all writing into one shared journal. The constructor
 * connects the coordinator's signals to journal entries, so a test can compare one ordered list
 * that mixes port calls with reports such as phase changes, status text and blocked starts. Audio
 * levels go into a separate vector. The helpers change settings through the settings manager, feed
 * the final text from whichever engine is configured, run the queued main-thread work and cut the
 * journal at a marker.
 */
#pragma once

// The fixture the recording coordinator's tests share: a coordinator on fake ports that write
// every call into one journal, with the coordinator's reports added to it too.

#include "coordinators/RecordingCoordinator.h"

#include "common/BackgroundTask.h"
#include "common/UserDefaults.h"
#include "coordinators/FakePorts.h"
#include "models/SettingsManager.h"
#include "state/RecordingState.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quillory::test {

class RecordingCoordinatorTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the journal exists before the fakes that hold it,
    // settings before the coordinator, and the coordinator last, after everything it takes by
    // reference; the post-processing fake fills two of its slots.
    RecordingCoordinatorTest()
        : defaults(TestEnvironment::makeFolder("coordinator") + "/defaults.json")
        , settings(defaults)
        , speech(journal)
        , whisper(journal)
        , input(journal)
        , post(journal)
        , desktop(journal)
        , coordinator(state, speech, whisper, input, settings, post, post, history, desktop) {
        // The phase is journaled when it is about to change, so a phase entry sits among the port
        // calls at the point where the coordinator switches.
        QObject::connect(&coordinator, &RecordingCoordinator::phaseAboutToChange,
                         [this](RecordingPhase p) { journal.add("phase " + toString(p)); });
        QObject::connect(&coordinator, &RecordingCoordinator::recognizedTextUpdated,
                         [this](const QString& t) { journal.add("text " + t); });
        QObject::connect(&coordinator, &RecordingCoordinator::recordingBlocked,
                         [this](const QString& r) { journal.add("blocked " + r); });
        QObject::connect(&coordinator, &RecordingCoordinator::llmStreamingStarted,
                         [this] { journal.add("pill.streamStart"); });
        QObject::connect(&coordinator, &RecordingCoordinator::llmStreamingEnded,
                         [this] { journal.add("pill.streamEnd"); });
        QObject::connect(&coordinator, &RecordingCoordinator::llmStreamingTextUpdated,
                         [this](const QString& t) { journal.add("pill.stream " + t); });
        QObject::connect(&coordinator, &RecordingCoordinator::recognitionCompleted,
                         [this] { journal.add("recognitionComplete"); });
        // Levels stay out of the journal so their count and values can't disturb the exact-order
        // comparisons the tests make on journal.calls.
        QObject::connect(&coordinator, &RecordingCoordinator::audioLevelUpdated,
                         [this](float l) { levels.push_back(l); });
    }

    void configure(const std::function<void(AppSettings&)>& change) { settings.update(change); }
    void useWhisper() {
        configure([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::Whisper; });
    }
    // The fake is chosen by the current engine setting, not by the engine the recording started
    // with, and the Whisper result is tagged with the fake's last dictation; runPending then runs
    // any work the completion queued on the virtual scheduler.
    void deliverFinal(const QString& text) {
        if (settings.settings().speechEngine == SpeechRecognitionEngine::Whisper)
            emit whisper.transcriptionCompleted(whisper.lastDictation, text);
        else
            emit speech.recordingCompleted(text);
        scheduler.runPending();
    }
    // A whole dictation up to the final text; returns the journal from the stop on.
    void dictate(const QString& finalText) {
        coordinator.startRecording();
        coordinator.stopRecording();
        deliverFinal(finalText);
        // Waits for background tasks the final text started, so the journal is complete before the
        // test asserts.
        BackgroundTask::waitForAll();
    }
    // Returns the journal from the first occurrence of marker to the end, or an empty list when
    // the marker was never recorded.
    QStringList since(const QString& marker) const {
        auto at = journal.calls.indexOf(marker);
        return at < 0 ? QStringList{} : journal.calls.mid(at);
    }

    VirtualScheduler scheduler;
    LogCapture logs;
    UserDefaults defaults;
    SettingsManager settings;
    Journal journal;
    RecordingState state;
    FakeSpeechRecognizer speech;
    FakeWhisperRecognizer whisper;
    FakeTextInput input;
    FakePostProcessing post;
    FakeHistory history;
    FakeDesktop desktop;
    RecordingCoordinator coordinator;
    std::vector<float> levels;
};

} // namespace quillory::test
