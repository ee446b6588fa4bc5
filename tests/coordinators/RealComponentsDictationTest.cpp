// One whole dictation through the recording coordinator with the real components behind its ports:
// a spoken sentence from the capture fake into the streaming recogniser and PocketSphinx, the
// replacement rules, the text-input manager on its fake platform, and the SQLite history. Only
// the desktop and the unused Whisper recogniser are fakes.
#include "capture/SpeechFixture.h"
#include "common/BackgroundTask.h"
#include "common/UserDefaults.h"
#include "coordinators/FakePorts.h"
#include "coordinators/RecordingCoordinator.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/HistoryManager.h"
#include "managers/OllamaClient.h"
#include "managers/ReplacementManager.h"
#include "managers/SpeechRecognizer.h"
#include "models/SettingsManager.h"
#include "platform/PocketSphinxRecognizer.h"
#include "state/RecordingState.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeCaptureAuthorization.h"
#include "support/FakeTextInputPlatform.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

namespace quillory {

// Names the cases by their method instead of their bytes.
static void PrintTo(TextInputManager::InputMethod method, std::ostream* os) {
    *os << (method == TextInputManager::InputMethod::Clipboard ? "Clipboard" : "KeyboardEvents");
}

namespace test {
namespace {

using Method = TextInputManager::InputMethod;

const QString kSentence = QStringLiteral("please open the window and turn on the light");

class RealComponentsDictationTest : public ::testing::TestWithParam<Method> {
protected:
    RealComponentsDictationTest()
        : defaults(TestEnvironment::makeFolder("dictation-settings") + "/defaults.json")
        , settings(defaults)
        , speechRecognizer(makeCapture())
        , replacements(TestEnvironment::makeFolder("dictation-replacements"))
        , instructions(TestEnvironment::makeFolder("dictation-instructions"), ollama)
        , textInput(fakes.platform())
        , history(TestEnvironment::makeFolder("dictation-history"))
        , whisper(journal)
        , desktop(journal)
        , coordinator(state, speechRecognizer, whisper, textInput, settings, replacements,
                      instructions, history, desktop) {}

    void SetUp() override {
        if (!PocketSphinxRecognizer::hasModel(PocketSphinxRecognizer::defaultModelFolder()))
            GTEST_SKIP() << "no PocketSphinx model installed";
        CaptureAuthorization::setCurrent(authorization);
        settings.update([](AppSettings& s) {
            s.languageCode = QStringLiteral("en");
            s.speechEngine = SpeechRecognitionEngine::SystemRecognizer;
            s.streamingMode = StreamingMode::Off;
            s.saveHistory = true;
        });
        speechRecognizer.setLanguage(QStringLiteral("en-US"));
        replacements.addRule(QStringLiteral("window"), QStringLiteral("WINDOW"));
        replacements.addRule(QStringLiteral("light"), QStringLiteral("ライト"));
        textInput.setInputMethod(GetParam());
        desktop.frontmost = QStringLiteral("kate");

        QObject::connect(&coordinator, &RecordingCoordinator::phaseAboutToChange,
                         [this](RecordingPhase p) { phases << toString(p); });
        QObject::connect(&coordinator, &RecordingCoordinator::recognitionCompleted,
                         [this] { ++recognitionCompletions; });
        // Observe the recogniser's final text on its way to the coordinator.
        QObject::connect(&speechRecognizer, &SpeechRecognizer::recordingCompleted,
                         [this](const QString& text) { recognised = text; });
        sched.runPending(); // the settled start-up work of the stores
    }
    void TearDown() override {
        BackgroundTask::waitForAll();
        CaptureAuthorization::setCurrent(nullptr);
    }

    std::unique_ptr<AudioCapture> makeCapture() {
        auto fake = std::make_unique<FakeAudioCapture>();
        capture = fake.get();
        return fake;
    }

    // Speaks the sentence into the microphone while the shortcut is held, on the virtual clock,
    // then lets go; returns the seconds spoken.
    double dictate() {
        coordinator.startRecording();
        sched.runPending();
        capture->deliverAll(true);
        const double seconds =
            static_cast<double>(capture->position()) / capture->format.sampleRate;
        sched.advanceSeconds(seconds);
        coordinator.stopRecording();
        return seconds;
    }

    // The final text comes from PocketSphinx's worker in real time (slow under the sanitizers):
    // wait for it with the clock standing still, so the recogniser's safety limit cannot end
    // the recording first. Then let the insertion's own delays pass until the dictation is over.
    bool finish() {
        if (!sched.runUntil([this] { return recognised.has_value(); }, std::chrono::seconds(60)))
            return false;
        for (int step = 0; step < 100 && state.phase() != RecordingPhase::Idle; ++step) {
            sched.advanceSeconds(0.01);
            textInput.waitUntilIdle();
            sched.runPending();
        }
        BackgroundTask::waitForAll();
        history.waitUntilIdle();
        sched.runPending();
        return state.phase() == RecordingPhase::Idle;
    }

    // What reached the focused application by the method under test.
    QString delivered() const {
        if (GetParam() == Method::Clipboard) {
            return fakes.log->keys() == QStringList{"ctrl+v down", "ctrl+v up"}
                       ? fakes.pasteboard->contents
                       : QStringLiteral("<no single paste>");
        }
        QString typed;
        for (const QString& key : fakes.log->keys())
            typed += key.startsWith(QStringLiteral("type ")) ? key.mid(5) : "<" + key + ">";
        return typed;
    }

    VirtualScheduler sched;
    LogCapture logs;
    std::shared_ptr<FakeCaptureAuthorization> authorization =
        std::make_shared<FakeCaptureAuthorization>();
    UserDefaults defaults;
    SettingsManager settings;
    RecordingState state;
    FakeAudioCapture* capture = nullptr;
    SpeechRecognizer speechRecognizer;
    ReplacementManager replacements;
    // Nothing listens there: no rewrite is possible, as with no instruction active.
    OllamaClient ollama{QStringLiteral("http://127.0.0.1:9")};
    CustomInstructionsManager instructions;
    FakeTextInputPlatform fakes;
    TextInputManager textInput;
    HistoryManager history;
    Journal journal;
    FakeWhisperRecognizer whisper;
    FakeDesktop desktop;
    RecordingCoordinator coordinator;

    QStringList phases;
    int recognitionCompletions = 0;
    std::optional<QString> recognised;
};

TEST_P(RealComponentsDictationTest, SpokenSentenceIsRecognisedReplacedInsertedAndSaved) {
    ASSERT_TRUE(capture->loadWav(speak(kSentence)));
    const double spoken = dictate();
    ASSERT_EQ(state.phase(), RecordingPhase::Processing);
    ASSERT_TRUE(finish()) << phases.join(" → ").toStdString();

    ASSERT_TRUE(recognised);
    const QString original = recognised->trimmed();
    EXPECT_GE(wordRecall(kSentence, original), 0.7) << original.toStdString();
    ASSERT_TRUE(original.contains(QStringLiteral("window")) &&
                original.contains(QStringLiteral("light")))
        << "the rules need their triggers: " << original.toStdString();
    QString expected = original;
    expected.replace(QStringLiteral("window"), QStringLiteral("WINDOW"))
        .replace(QStringLiteral("light"), QStringLiteral("ライト"));

    EXPECT_EQ(delivered(), expected);
    EXPECT_EQ(recognitionCompletions, 1) << "completed by the insertion, not by its time limit";
    EXPECT_EQ(phases, (QStringList{"recording", "processing", "idle"}));
    EXPECT_TRUE(journal.contains("sound Funk"));
    EXPECT_FALSE(desktop.muted) << "the output mute is undone";

    ASSERT_EQ(history.entries().size(), 1);
    const HistoryEntry& entry = history.entries()[0];
    EXPECT_EQ(entry.text, expected);
    EXPECT_EQ(entry.originalText, original);
    ASSERT_TRUE(entry.audioDuration);
    EXPECT_NEAR(*entry.audioDuration, spoken, 0.01);
    EXPECT_GT(*entry.audioDuration, 0.0);
    EXPECT_EQ(entry.appContext, QStringLiteral("kate"));
    EXPECT_EQ(entry.audioPath, std::nullopt);

    for (const char* category : {"Recording", "Recognition", "Input", "History"})
        EXPECT_EQ(logs.messages(QString::fromLatin1(category), LogLevel::Error), QStringList{})
            << category;
}

INSTANTIATE_TEST_SUITE_P(ByInputMethod, RealComponentsDictationTest,
                         ::testing::Values(Method::Clipboard, Method::KeyboardEvents),
                         ::testing::PrintToStringParamName());

} // namespace
} // namespace test
} // namespace quillory
