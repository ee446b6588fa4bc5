// What a finished dictation leaves in the history, and when it leaves nothing.

#include "coordinators/RecordingCoordinatorTest.h"

namespace quillory::test {
namespace {

TEST_F(RecordingCoordinatorTest, BlankFinalTextEndsWithoutInsertionHistoryOrSound) {
    for (bool whisperEngine : {false, true}) {
        configure([&](AppSettings& s) {
            s.speechEngine = whisperEngine ? SpeechRecognitionEngine::Whisper
                                           : SpeechRecognitionEngine::AppleSpeech;
        });
        journal.calls.clear();
        dictate(" \n\t ");
        EXPECT_EQ(since("text  \n\t "), (QStringList{"text  \n\t ", "phase idle"}));
        EXPECT_TRUE(history.snapshot().empty());
        EXPECT_EQ(state.recognizedText.get(), " \n\t ");
    }
}

TEST_F(RecordingCoordinatorTest, HistoryEntryArguments) {
    struct Case {
        std::vector<std::pair<QString, QString>> replacements;
        std::optional<QString> rewrite;
        QString expectedText;
        std::optional<QString> expectedOriginal;
    };
    const Case cases[] = {
        {{}, std::nullopt, "hello world", std::nullopt},
        {{{"world", "there"}}, std::nullopt, "hello there", QString("hello world")},
        {{}, QString("Hello, world."), "Hello, world.", QString("hello world")},
        {{}, QString(""), "", QString("hello world")},
    };
    for (const auto& c : cases) {
        history.calls.clear();
        post.replacements = c.replacements;
        post.rewrite = c.rewrite;
        coordinator.startRecording();
        scheduler.advanceSeconds(2.5);
        coordinator.stopRecording();
        deliverFinal(" hello world ");
        BackgroundTask::waitForAll();
        const auto calls = history.snapshot();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].text, c.expectedText);
        EXPECT_EQ(calls[0].originalText, c.expectedOriginal);
        ASSERT_TRUE(calls[0].audioDuration.has_value());
        EXPECT_NEAR(*calls[0].audioDuration, 2.5, 1e-6);
        EXPECT_FALSE(calls[0].audioPath.has_value());
        EXPECT_EQ(calls[0].appContext, QString("xterm"));
    }
}

TEST_F(RecordingCoordinatorTest, HistoryOffSavesNothing) {
    configure([](AppSettings& s) { s.saveHistory = false; });
    dictate("text");
    EXPECT_TRUE(history.snapshot().empty());
    EXPECT_TRUE(journal.contains("input.text text"));
}

TEST_F(RecordingCoordinatorTest, ASecondFinalTextOfOneRecordingHasNoDurationOrContext) {
    dictate("one");
    deliverFinal("two");
    BackgroundTask::waitForAll();
    const auto calls = history.snapshot();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[1].audioDuration.has_value());
    EXPECT_FALSE(calls[1].appContext.has_value());
}

} // namespace
} // namespace quillory::test
