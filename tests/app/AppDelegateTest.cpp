// The application delegate's reactions to settings changes that concern the Whisper recogniser,
// with the real program around it (headless) and a recording fake in place of the engine.
#include "app/AppDelegate.h"
#include "coordinators/FakePorts.h"
#include "models/SettingsManager.h"
#include "platform/XdgAutostartEntry.h"
#include "support/VirtualScheduler.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quillory;

namespace {

// Drives a real AppDelegate on a virtual scheduler; every launch and settings change is followed
// by runPending, so reactions the delegate posts to the scheduler have run before the test reads
// the journal.
class AppDelegateTest : public ::testing::Test {
protected:
    // Starts the program with `initial` as the stored settings.
    void launch(const std::function<void(AppSettings&)>& initial) {
        // The delegate makes its recogniser through this factory. The fake starts unloaded and
        // writes each call into the shared journal, and the raw pointer lets finishLoad reach it
        // while the delegate owns it.
        delegate = std::make_shared<AppDelegate>([this] {
            auto fake = std::make_unique<test::FakeWhisperRecognizer>(journal);
            fake->loaded = false;
            whisper = fake.get();
            return fake;
        });
        // The settings are stored before the launch, so start-up reacts to these values.
        delegate->settingsManager().update(initial);
        delegate->applicationDidFinishLaunching();
        sched.runPending();
    }
    void change(const std::function<void(AppSettings&)>& edit) {
        delegate->settingsManager().update(edit);
        sched.runPending();
    }
    // The recogniser finishes the load it was asked for.
    void finishLoad() {
        // A load must have been asked for, or there is no completion to call.
        ASSERT_TRUE(whisper->loadDone);
        whisper->loaded = true;
        if (whisper->onModelLoaded)
            whisper->onModelLoaded();
        // Cleared before the callback runs, so a second finishLoad without a new load fails the
        // assertion above, and a load requested from inside the callback keeps its own completion.
        auto done = std::exchange(whisper->loadDone, nullptr);
        done(std::nullopt);
        sched.runPending();
    }
    // Terminates the delegate before dropping it, then drains the scheduler so work posted during
    // shutdown still runs while the scheduler and journal exist.
    void TearDown() override {
        if (delegate)
            delegate->applicationWillTerminate();
        delegate.reset();
        sched.runPending();
    }

    // Declared before the delegate so they outlive it, since members are destroyed in reverse
    // order.
    test::VirtualScheduler sched;
    test::Journal journal;
    test::FakeWhisperRecognizer* whisper = nullptr;
    std::shared_ptr<AppDelegate> delegate;
};

// The model names as the fake journals them: a load reads "whisper.load", the name, then the
// language code.
const QString kSmall = variantName(WhisperModel::Small);
const QString kBase = variantName(WhisperModel::Base);
const QString kTiny = variantName(WhisperModel::Tiny);

} // namespace

// A model chosen while the system recogniser is in use is held back until Whisper is chosen again;
// coming back with the same model loads nothing.
TEST_F(AppDelegateTest, ModelChosenWhileTheSystemRecogniserRunsIsLoadedOnReturn) {
    launch([](AppSettings& s) {
        s.speechEngine = SpeechRecognitionEngine::Whisper;
        s.whisperModel = WhisperModel::Small;
        s.languageCode = QStringLiteral("en");
    });
    // The launch itself asks for the stored model with the stored language.
    EXPECT_EQ(journal.calls, QStringList{"whisper.load " + kSmall + " en"});
    finishLoad();

    change([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::AppleSpeech; });
    change([](AppSettings& s) { s.whisperModel = WhisperModel::Base; });
    EXPECT_EQ(journal.calls.size(), 1); // nothing loads while Whisper is not in use
    change([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::Whisper; });
    EXPECT_EQ(journal.calls.last(), "whisper.load " + kBase + " en");

    // Coming back without a model change keeps the loaded one.
    finishLoad();
    // Cleared so the check below sees only what the two engine switches cause.
    journal.calls.clear();
    change([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::AppleSpeech; });
    change([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::Whisper; });
    EXPECT_TRUE(journal.calls.isEmpty());
}

// With a model loaded, a model change unloads before loading the new one with the current
// language, while a language change goes to the recogniser without any reload.
TEST_F(AppDelegateTest, ModelAndLanguageChangesReachTheLoadedRecogniser) {
    launch([](AppSettings& s) {
        s.speechEngine = SpeechRecognitionEngine::Whisper;
        s.whisperModel = WhisperModel::Small;
        s.languageCode = QStringLiteral("ja");
    });
    finishLoad();
    journal.calls.clear();

    change([](AppSettings& s) { s.whisperModel = WhisperModel::Tiny; });
    EXPECT_EQ(journal.calls, QStringList({"whisper.unload", "whisper.load " + kTiny + " ja"}));
    finishLoad();
    journal.calls.clear();

    change([](AppSettings& s) { s.languageCode = QStringLiteral("auto"); });
    change([](AppSettings& s) { s.languageCode = QStringLiteral("en"); });
    EXPECT_EQ(journal.calls, QStringList({"whisper.language auto", "whisper.language en"}));
}

TEST_F(AppDelegateTest, SystemRecogniserAtStartLoadsNoModel) {
    launch([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::AppleSpeech; });
    EXPECT_TRUE(journal.calls.isEmpty());
}

// The stored switch is the truth: the session's autostart entry is brought in line with it at
// start-up and follows every change.
TEST_F(AppDelegateTest, AutostartEntryFollowsTheStoredSwitchFromStartUp) {
    // The entry is created first, so the test can see the launch remove it.
    const QString path =
        XdgAutostartEntry::defaultConfigHome() + QStringLiteral("/autostart/quillory.desktop");
    ASSERT_TRUE(XdgAutostartEntry::forCurrentUser().setEnabled(true));
    ASSERT_TRUE(QFileInfo::exists(path));

    launch([](AppSettings& s) { s.launchAtLogin = false; });
    EXPECT_FALSE(QFileInfo::exists(path));

    change([](AppSettings& s) { s.launchAtLogin = true; });
    ASSERT_TRUE(QFileInfo::exists(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The Exec line must hold the running binary's path as execArgument formats it, whole on its
    // own line.
    EXPECT_TRUE(file.readAll().contains(
        "\nExec=" +
        XdgAutostartEntry::execArgument(QCoreApplication::applicationFilePath()).toUtf8() + "\n"));

    change([](AppSettings& s) { s.launchAtLogin = false; });
    EXPECT_FALSE(QFileInfo::exists(path));
}
