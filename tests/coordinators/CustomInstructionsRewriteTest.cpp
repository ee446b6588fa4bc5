// The final text through replacements and the custom-instruction rewrite, streamed or not.

#include "coordinators/RecordingCoordinatorTest.h"

namespace quillory::test {
namespace {

TEST_F(RecordingCoordinatorTest, PipelineHandsTheTextOverByStreamingModeAndRewrite) {
    struct Case {
        StreamingMode mode;
        bool rewrite;
        QStringList expectedTail; // from the final text on
    };
    const Case cases[] = {
        {StreamingMode::Off,
         false,
         {"text   こんにちは\n", "input.text こんにちは", "recognitionComplete", "phase idle",
          "sound Funk"}},
        {StreamingMode::Off,
         true,
         {"text   こんにちは\n", "text カスタム指示を適用中...", "llm.apply こんにちは",
          "input.text 書き換え", "recognitionComplete", "phase idle", "sound Funk"}},
        {StreamingMode::Floating,
         false,
         {"text   こんにちは\n", "input.text こんにちは", "pill.streamEnd", "recognitionComplete",
          "phase idle", "sound Funk"}},
        {StreamingMode::Floating,
         true,
         {"text   こんにちは\n", "pill.streamStart", "llm.stream こんにちは", "pill.streamEnd",
          "input.text 書き換え", "pill.streamEnd", "recognitionComplete", "phase idle",
          "sound Funk"}},
        {StreamingMode::Inline,
         false,
         {"text   こんにちは\n", "input.finishInline こんにちは", "recognitionComplete",
          "phase idle", "sound Funk"}},
        {StreamingMode::Inline,
         true,
         {"text   こんにちは\n", "pill.streamStart", "input.startLLM こんにちは",
          "llm.stream こんにちは", "pill.streamEnd", "input.finishLLM 書き換え",
          "recognitionComplete", "phase idle", "sound Funk"}},
    };
    for (const auto& c : cases) {
        configure([&](AppSettings& s) { s.streamingMode = c.mode; });
        post.rewrite = c.rewrite ? std::optional<QString>("書き換え") : std::nullopt;
        journal.calls.clear();
        dictate("  こんにちは\n");
        EXPECT_EQ(since("text   こんにちは\n"), c.expectedTail)
            << rawValue(c.mode).toStdString() << " rewrite=" << c.rewrite;
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    }
}

// Chunks that come faster than a frame are not each shown: the first at once, then the newest
// once the frame is over. A finished rewrite shows its last text in the pill before the card
// ends; live typing gets the whole text from the final hand-over instead.
TEST_F(RecordingCoordinatorTest, StreamedRewriteChunksGoWhereTheModeSays) {
    post.rewrite = "abc";
    post.chunks = {"a", "ab", "abc"};
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Inline; });
    dictate("x");
    EXPECT_EQ(
        since("input.startLLM x"),
        (QStringList{"input.startLLM x", "llm.stream x", "input.updateLLM a", "pill.streamEnd",
                     "input.finishLLM abc", "recognitionComplete", "phase idle", "sound Funk"}));
    journal.calls.clear();
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Floating; });
    dictate("x");
    EXPECT_EQ(since("llm.stream x"),
              (QStringList{"llm.stream x", "pill.stream a", "pill.stream abc", "pill.streamEnd",
                           "input.text abc", "pill.streamEnd", "recognitionComplete", "phase idle",
                           "sound Funk"}));
}

TEST_F(RecordingCoordinatorTest, StreamedRewriteShowsTheNewestTextOncePerFrame) {
    post.rewrite = "abcd";
    post.autoFinish = false;
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Floating; });
    dictate("x");
    for (const char* chunk : {"a", "ab", "abc"})
        post.streamChunk(QString::fromLatin1(chunk));
    EXPECT_EQ(journal.calls.filter("pill.stream "), QStringList{"pill.stream a"});
    scheduler.advanceSeconds(RecordingCoordinator::rewritePreviewInterval);
    EXPECT_EQ(journal.calls.filter("pill.stream "),
              (QStringList{"pill.stream a", "pill.stream abc"}));
    // Nothing new: the next frame shows nothing; a chunk after a quiet frame shows at once.
    scheduler.advanceSeconds(RecordingCoordinator::rewritePreviewInterval);
    post.streamChunk("abcd");
    EXPECT_EQ(journal.calls.filter("pill.stream ").size(), 3);
    // A failed rewrite ends without showing what it had not shown yet.
    post.streamChunk("abcde");
    post.rewrite = "x";
    post.finishRewrite();
    scheduler.runPending();
    BackgroundTask::waitForAll();
    EXPECT_EQ(journal.calls.filter("pill.stream ").last(), "pill.stream abcd");
    EXPECT_TRUE(journal.contains("input.text x"));
    // Chunks that arrive after the end are dropped.
    post.streamChunk("late");
    scheduler.advanceSeconds(1);
    EXPECT_FALSE(journal.contains("pill.stream late"));
}

TEST_F(RecordingCoordinatorTest, CancelDuringARewriteDropsItsResult) {
    post.rewrite = "書き換え";
    post.autoFinish = false;
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Inline; });
    dictate("元のテキスト");
    ASSERT_TRUE(input.llmStreaming);
    journal.calls.clear();
    coordinator.cancelRecording();
    // The rewrite streaming is withdrawn before the inline streaming under it.
    EXPECT_EQ(journal.calls.mid(0, 2), (QStringList{"escape.stop", "input.cancelLLM"}));
    post.finishRewrite();
    scheduler.runPending();
    BackgroundTask::waitForAll();
    EXPECT_FALSE(journal.contains("input.finishLLM 書き換え"));
    EXPECT_TRUE(history.snapshot().empty());
}

} // namespace
} // namespace quillory::test
