// What the recognisers report while a dictation runs: audio levels, partial texts, and how
// dictated text appears in the log.

#include "coordinators/RecordingCoordinatorTest.h"

namespace quillory::test {
namespace {

// Each case sends one raw level through the recogniser's signal. The level kept in the state is
// clamped into 0..1, with NaN stored as 0: 1.7 is kept as 1.0 and -0.2 as 0.0. The listener must
// still receive the raw value exactly once.
TEST_F(RecordingCoordinatorTest, AudioLevelsAreClampedForTheStateOnly) {
    const std::pair<float, float> cases[] = {
        {0.5f, 0.5f}, {-0.2f, 0.0f}, {1.7f, 1.0f}, {std::nanf(""), 0.0f}};
    for (const auto& [reported, stored] : cases) {
        levels.clear();
        emit speech.audioLevelUpdated(reported);
        scheduler.runPending();
        EXPECT_EQ(state.audioLevel(), stored);
        ASSERT_EQ(levels.size(), 1u);
        // NaN never compares equal to itself, so the forwarded NaN is checked with isnan instead
        // of EXPECT_EQ.
        if (std::isnan(reported))
            EXPECT_TRUE(std::isnan(levels[0]));
        else
            EXPECT_EQ(levels[0], reported);
    }
}

// Every mode must first pass the partial text to the text callback. Floating then adds one pill
// update and Inline one inline input update; Off adds nothing more.
TEST_F(RecordingCoordinatorTest, PartialTextFollowsTheStreamingMode) {
    const std::pair<StreamingMode, QString> cases[] = {
        {StreamingMode::Off, ""},
        {StreamingMode::Floating, "pill.stream abc"},
        {StreamingMode::Inline, "input.updateInline abc"},
    };
    for (const auto& [mode, expected] : cases) {
        configure([&](AppSettings& s) { s.streamingMode = mode; });
        journal.calls.clear();
        emit speech.textUpdated("abc");
        scheduler.runPending();
        QStringList want{"text abc"};
        if (!expected.isEmpty())
            want << expected;
        EXPECT_EQ(journal.calls, want);
        EXPECT_EQ(state.recognizedText(), "abc");
    }
}

// Both checks must hold: no captured record may hold a fragment of the dictated or rewritten text,
// while the contains lookup must still find the Input line with the whole rewrite.
TEST_F(RecordingCoordinatorTest, DictatedTextNeverReachesAPersistentLogInTheClear) {
    post.rewrite = "秘密の書き換え";
    dictate("秘密の言葉");
    for (const auto& record : logs.records()) {
        EXPECT_FALSE(record.message.contains("秘密")) << record.message.toStdString();
    }
    EXPECT_TRUE(logs.contains("Input", LogLevel::Info, "テキストを入力: 秘密の書き換え"));
}

TEST_F(RecordingCoordinatorTest, LoggedLengthsAndCutsCountCharacters) {
    // 31 characters in 32 UTF-16 units: the 30th is a surrogate pair, which a cut by units
    // would split.
    const QString head = QString(29, QLatin1Char('a'));
    // This face lies outside the Basic Multilingual Plane, so QString stores it as two UTF-16
    // units. The text is then 29 + 2 + 1 = 32 units but only 31 characters.
    const QString smile = QString::fromUtf8("\U0001F600");
    const QString text = head + smile + QStringLiteral("b");
    useWhisper();
    dictate(text);
    // Both logged lengths must read 31, the count of characters, not the 32 units that
    // QString::size reports.
    EXPECT_TRUE(logs.contains("Whisper", LogLevel::Info, "テキスト長: 31, 現在の状態: processing"));
    EXPECT_TRUE(logs.contains("Whisper", LogLevel::Info, "トリム後テキスト長: 31"));
    // The history line keeps the first 30 characters, with the surrogate pair whole, before the
    // ellipsis.
    EXPECT_TRUE(
        logs.contains("History", LogLevel::Info, "履歴を保存しました（" + head + smile + "...）"));
}

} // namespace
} // namespace quillory::test
