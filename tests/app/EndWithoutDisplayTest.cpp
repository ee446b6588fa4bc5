// The X server goes away during a dictation (the user logs out, the display server dies): the end
// keeps what was said as a quit does, with either recogniser, whether the recording still ran or
// its text was on its way, and reaches for no window and sends no key on the way.
#include "app/ApplicationFixture.h"
#include "support/QtPrinters.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace quillory;
using quillory::test::ApplicationFixture;

namespace {

struct DisplayLoss {
    const char* name;
    SpeechRecognitionEngine engine;
    // The recording had been stopped when the display went; otherwise it still ran.
    bool released;
};

void PrintTo(const DisplayLoss& c, std::ostream* os) {
    *os << c.name;
}

class EndWithoutDisplayTest : public ApplicationFixture,
                              public testing::WithParamInterface<DisplayLoss> {
protected:
    // The recogniser's text, `seconds` after the end has begun.
    void deliverTextAfter(double seconds, const QString& text) {
        const bool whisperEngine = GetParam().engine == SpeechRecognitionEngine::Whisper;
        const auto task = whisperEngine ? nullptr : recognizers->last()->lastTask();
        sched.postDelayed(Scheduler::seconds(seconds), [this, whisperEngine, task, text] {
            if (whisperEngine)
                emit whisper->transcriptionCompleted(whisper->lastDictation, text);
            else
                task->sendFinal(text);
        });
    }
};

} // namespace

TEST_P(EndWithoutDisplayTest, TheDictationInFlightIsKeptWithoutTouchingTheDesktop) {
    const DisplayLoss& c = GetParam();
    launch([&](AppSettings& s) {
        s.speechEngine = c.engine;
        s.playSoundOnStart = false;
        s.muteBackgroundAudio = false;
        s.saveHistory = true;
        // A pill told that the dictation has ended would take its window down.
        s.showFloatingBar = false;
    });
    if (c.engine == SpeechRecognitionEngine::Whisper) {
        ASSERT_NO_FATAL_FAILURE(finishLoad());
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));
    FloatingPillWindowController& controller = *application->floatingPillWindowController();
    emit controller.startRecordingRequested();
    sched.runPending();
    ASSERT_EQ(phase(), RecordingPhase::Recording);
    if (c.released) {
        emit controller.stopRecordingRequested();
        sched.runPending();
        ASSERT_EQ(phase(), RecordingPhase::Processing);
    }
    FloatingPillWindow* window = controller.window();
    ASSERT_NE(window, nullptr);
    const QString shown = pill().state().description();
    deliverTextAfter(1.5, QStringLiteral("what was said"));

    const auto began = sched.now();
    application->shutdown(true);
    // Within the end's own bound for the text, not a moment longer than the text took.
    EXPECT_EQ(sched.now() - began, Scheduler::seconds(1.5));
    const QList<HistoryEntry> kept = reopenedHistory();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].text, QStringLiteral("what was said"));
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(pill().state().description(), shown);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own"));
    EXPECT_FALSE(logs.contains("Input", LogLevel::Info, "テキストを入力: what was said"));
}

INSTANTIATE_TEST_SUITE_P(
    Dictation, EndWithoutDisplayTest,
    testing::Values(DisplayLoss{"streaming recogniser while recording",
                                SpeechRecognitionEngine::SystemRecognizer, false},
                    DisplayLoss{"streaming recogniser after the release",
                                SpeechRecognitionEngine::SystemRecognizer, true},
                    DisplayLoss{"whisper while recording", SpeechRecognitionEngine::Whisper, false},
                    DisplayLoss{"whisper after the release", SpeechRecognitionEngine::Whisper,
                                true}));
