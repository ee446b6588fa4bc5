// A dictation whose recogniser is still loading its model when the user lets go, through the real
// streaming recogniser and the recording coordinator: a fake decoder that lags as long as the
// test says, a capture fake, and fakes for the rest.
#include "common/UserDefaults.h"
#include "coordinators/FakePorts.h"
#include "coordinators/RecordingCoordinator.h"
#include "managers/SpeechRecognizer.h"
#include "models/SettingsManager.h"
#include "state/RecordingState.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeCaptureAuthorization.h"
#include "support/FakeStreamingRecognizer.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

namespace quillory::test {
namespace {

class SlowRecognizerLoadTest : public ::testing::Test {
protected:
    SlowRecognizerLoadTest()
        : defaults(TestEnvironment::makeFolder("slow-load") + "/defaults.json")
        , settings(defaults)
        , provider(installProvider())
        , speech(makeCapture())
        , whisper(journal)
        , input(journal)
        , post(journal)
        , desktop(journal)
        , coordinator(state, speech, whisper, input, settings, post, post, history, desktop) {
        CaptureAuthorization::setCurrent(authorization);
        settings.update([](AppSettings& s) {
            s.speechEngine = SpeechRecognitionEngine::SystemRecognizer;
            s.streamingMode = StreamingMode::Off;
            s.saveHistory = true;
            s.muteBackgroundAudio = false;
        });
        QObject::connect(
            &coordinator, &RecordingCoordinator::dictationFailed,
            [this](const QString& reason) { failures << reason + " " + toString(state.phase()); });
    }
    ~SlowRecognizerLoadTest() override {
        StreamingRecognizer::setProvider(nullptr);
        CaptureAuthorization::setCurrent(nullptr);
    }
    static std::shared_ptr<FakeStreamingRecognizerProvider> installProvider() {
        auto fake = std::make_shared<FakeStreamingRecognizerProvider>();
        StreamingRecognizer::setProvider(fake);
        return fake;
    }
    std::unique_ptr<AudioCapture> makeCapture() {
        auto fake = std::make_unique<FakeAudioCapture>();
        capture = fake.get();
        return fake;
    }

    VirtualScheduler scheduler;
    LogCapture logs;
    UserDefaults defaults;
    SettingsManager settings;
    std::shared_ptr<FakeStreamingRecognizerProvider> provider;
    std::shared_ptr<FakeCaptureAuthorization> authorization =
        std::make_shared<FakeCaptureAuthorization>();
    FakeAudioCapture* capture = nullptr;
    Journal journal;
    RecordingState state;
    SpeechRecognizer speech;
    FakeWhisperRecognizer whisper;
    FakeTextInput input;
    FakePostProcessing post;
    FakeHistory history;
    FakeDesktop desktop;
    RecordingCoordinator coordinator;
    QStringList failures;
};

// The first dictation after start waits for a model load of 8 s that began with its press: the
// text it then yields is typed and saved; a decoder that yields nothing within 3 s of having
// the whole recording loses it, and the user is told.
TEST_F(SlowRecognizerLoadTest, TheFirstDictationOutlastsALongModelLoad) {
    struct Case {
        const char* name;
        std::optional<QString> text; // the decoder's final result, 1 s after it has the audio
    };
    const std::vector<Case> cases = {
        {"text after the load", QStringLiteral("turn on the light")},
        {"nothing after the load", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        provider->last()->decoderLags = true;
        coordinator.startRecording();
        scheduler.runPending();
        capture->generate(2.0, [](int, std::int64_t) { return 0.1f; });
        capture->deliverAll(true);
        scheduler.advanceSeconds(2.0);
        coordinator.stopRecording();
        auto task = provider->last()->lastTask();
        ASSERT_TRUE(task);

        scheduler.advanceSeconds(6.0); // the load goes on: 8 s from the press
        EXPECT_EQ(state.phase(), RecordingPhase::Processing);
        task->takeAllAudio();
        scheduler.advanceSeconds(1.0);
        if (c.text)
            task->sendFinal(*c.text);
        scheduler.advanceSeconds(2.5);

        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
        const auto saves = history.snapshot();
        if (c.text) {
            ASSERT_EQ(saves.size(), 1u);
            EXPECT_EQ(saves[0].text, *c.text);
            EXPECT_TRUE(journal.contains("input.text " + *c.text));
            EXPECT_TRUE(failures.isEmpty());
        } else {
            EXPECT_TRUE(saves.empty());
            EXPECT_TRUE(logs.contains("Recording", LogLevel::Error,
                                      "録音エラー: 音声認識がタイムアウトしました"));
            EXPECT_EQ(failures, QStringList{"認識タイムアウト idle"});
        }
        history.calls.clear();
        failures.clear();
        journal.calls.clear();
        logs.clear();
    }
}

} // namespace
} // namespace quillory::test
