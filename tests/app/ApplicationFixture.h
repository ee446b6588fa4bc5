#pragma once

// The whole program, headless, on fakes of what lies outside it: the global shortcuts, the
// microphone (every capture the program makes), the speech recognisers and the permissions, on
// the virtual clock; its history is a real store in a folder of the test's own.

#include "app/QuilloryApplication.h"
#include "coordinators/FakePorts.h"
#include "managers/HistoryManager.h"
#include "models/SettingsManager.h"
#include "platform/AudioCapture.h"
#include "platform/CaptureAuthorization.h"
#include "platform/GlobalHotkeyProvider.h"
#include "platform/StreamingRecognizer.h"
#include "state/RecordingState.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeCaptureAuthorization.h"
#include "support/FakeGlobalHotkeyProvider.h"
#include "support/FakeStreamingRecognizer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "views/FloatingPillWindowController.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace quillory::test {

class ApplicationFixture : public ::testing::Test {
protected:
    // Starts the program with `initial` as the stored settings.
    void launch(const std::function<void(AppSettings&)>& initial) {
        create();
        // The defaults changed by `initial`, whatever an earlier test of the process stored.
        application->settingsManager().update([&](AppSettings& s) {
            s = AppSettings::defaults();
            initial(s);
        });
        application->start();
        sched.runPending();
    }
    // Makes the application, which loads the stored settings; without `autostart`, the session's
    // entry in the test's own configuration folder.
    void create(std::unique_ptr<AutostartEntry> autostart = {}) {
        GlobalHotkeyProvider::setSystem(&hotkeys);
        CaptureAuthorization::setCurrent(authorization);
        StreamingRecognizer::setProvider(recognizers);
        AudioCapture::setFactory([this] {
            auto capture = std::make_unique<FakeAudioCapture>();
            captures.push_back(capture.get());
            return capture;
        });
        application = std::make_shared<QuilloryApplication>(
            [this] {
                auto fake = std::make_unique<test::FakeWhisperRecognizer>(journal);
                fake->loaded = false;
                whisper = fake.get();
                return fake;
            },
            &history, std::move(autostart));
    }
    void change(const std::function<void(AppSettings&)>& edit) {
        application->settingsManager().update(edit);
        sched.runPending();
    }
    // The recogniser finishes the load it was asked for.
    void finishLoad() {
        ASSERT_TRUE(whisper->loadDone);
        whisper->loaded = true;
        emit whisper->modelLoaded();
        auto done = std::exchange(whisper->loadDone, nullptr);
        done(std::nullopt);
        sched.runPending();
    }
    // Starts the program with Whisper and the history kept, and stops a dictation from the pill:
    // its text is then still being transcribed.
    void launchAndStopAWhisperDictation() {
        launch([](AppSettings& s) {
            s.speechEngine = SpeechRecognitionEngine::Whisper;
            s.playSoundOnStart = false;
            s.muteBackgroundAudio = false;
            s.saveHistory = true;
        });
        finishLoad();
        emit application->floatingPillWindowController()->startRecordingRequested();
        sched.runPending();
        emit application->floatingPillWindowController()->stopRecordingRequested();
        sched.runPending();
    }
    // The history's entries as the next start of the program reads them.
    QList<HistoryEntry> reopenedHistory() {
        HistoryManager reopened(QFileInfo(history.databasePath()).absolutePath());
        reopened.waitUntilIdle();
        sched.runPending();
        const QList<HistoryEntry> entries = reopened.entries();
        reopened.shutdown();
        return entries;
    }
    void TearDown() override {
        if (application)
            application->shutdown();
        application.reset();
        sched.runPending();
        GlobalHotkeyProvider::setSystem(nullptr);
        CaptureAuthorization::setCurrent(nullptr);
        StreamingRecognizer::setProvider(nullptr);
        AudioCapture::setFactory({});
    }
    FloatingPillViewModel& pill() {
        return application->floatingPillWindowController()->viewModel();
    }
    RecordingPhase phase() { return application->recordingState()->phase(); }

    test::VirtualScheduler sched;
    test::LogCapture logs;
    test::FakeGlobalHotkeyProvider hotkeys;
    std::shared_ptr<FakeCaptureAuthorization> authorization =
        std::make_shared<FakeCaptureAuthorization>();
    std::shared_ptr<FakeStreamingRecognizerProvider> recognizers =
        std::make_shared<FakeStreamingRecognizerProvider>();
    test::Journal journal;
    // Each test its own: the application shuts its history down at the end.
    HistoryManager history{test::TestEnvironment::makeFolder("delegate-history")};
    test::FakeWhisperRecognizer* whisper = nullptr;
    // Every capture the program made, in order; the first is its microphone.
    std::vector<FakeAudioCapture*> captures;
    std::shared_ptr<QuilloryApplication> application;
};

} // namespace quillory::test
