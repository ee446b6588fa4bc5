// What a finished dictation leaves in the history, and when it leaves nothing.

#include "coordinators/RecordingCoordinatorTest.h"

#include <chrono>
#include <thread>

namespace quillory::test {
namespace {

// Both engines run in one test, so the journal is cleared each turn; the expected calls after the
// blank text are only the return to idle.
TEST_F(RecordingCoordinatorTest, BlankFinalTextEndsWithoutInsertionHistoryOrSound) {
    for (bool whisperEngine : {false, true}) {
        configure([&](AppSettings& s) {
            s.speechEngine = whisperEngine ? SpeechRecognitionEngine::Whisper
                                           : SpeechRecognitionEngine::SystemRecognizer;
        });
        journal.calls.clear();
        dictate(" \n\t ");
        EXPECT_EQ(since("text  \n\t "), (QStringList{"text  \n\t ", "phase idle"}));
        EXPECT_TRUE(history.snapshot().empty());
        // The state keeps the blank text exactly as recognised, whitespace included, even though
        // nothing is typed or saved.
        EXPECT_EQ(state.recognizedText(), " \n\t ");
    }
}

TEST_F(RecordingCoordinatorTest, HistoryEntryArguments) {
    struct Case {
        std::vector<std::pair<QString, QString>> replacements;
        std::optional<QString> rewrite;
        QString expectedText;
        std::optional<QString> expectedOriginal;
    };
    // originalText is set only when the saved text differs from what was recognised: " hello world
    // " loses its outer spaces to "hello world", so a case with no rule and no rewrite saves no
    // original. A rewrite to an empty string still saves.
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
        // The 2.5 seconds of scheduler time between start and stop become the saved audioDuration.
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

// "one" is saved with a duration and context; the extra final text "two" becomes a second entry
// without them.
TEST_F(RecordingCoordinatorTest, ASecondFinalTextOfOneRecordingHasNoDurationOrContext) {
    dictate("one");
    deliverFinal("two");
    BackgroundTask::waitForAll();
    const auto calls = history.snapshot();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[1].audioDuration.has_value());
    EXPECT_FALSE(calls[1].appContext.has_value());
}

// The log follows the store's report rather than the call: with stores false the entry is still
// recorded, but the failure line is logged.
TEST_F(RecordingCoordinatorTest, EachSaveIsLoggedAsTheStoreReportsIt) {
    const QString saved = QStringLiteral("履歴を保存しました（hello...）");
    const QString failed = QStringLiteral("履歴を保存できませんでした（hello...）");
    for (const bool stores : {true, false}) {
        SCOPED_TRACE(stores);
        logs.clear();
        history.stores = stores;
        dictate("hello");
        EXPECT_EQ(logs.contains("History", LogLevel::Info, saved), stores);
        EXPECT_EQ(logs.contains("History", LogLevel::Error, failed), !stores);
    }
}

// A text the history cannot keep (a full disk) is told on the pill once for each spell of failed
// saves: not again while saves keep failing, again once one has succeeded and another fails. A
// failure reported while the next dictation runs is told when that one is over.
TEST_F(RecordingCoordinatorTest, AnUnstoredTextIsToldOncePerSpellOfFailedSaves) {
    QStringList told;
    // Each notice is recorded with the phase it was told in, so "idle" in an expected entry shows
    // it came once the dictation was over.
    QObject::connect(&coordinator, &RecordingCoordinator::historyUnsaved,
                     [&](const QString& r) { told << r + " " + toString(state.phase()); });
    const QString toldIdle = DictationNotices::unsavedReason + " idle";
    // The five saves are: fail and told, fail and silent in the same spell, succeed, fail and told
    // in a new spell, fail and silent.
    const std::pair<bool, QStringList> saves[] = {
        {false, {toldIdle}}, {false, {}}, {true, {}}, {false, {toldIdle}}, {false, {}},
    };
    for (const auto& [stores, expected] : saves) {
        told.clear();
        history.stores = stores;
        dictate("text");
        scheduler.runPending();
        EXPECT_EQ(told, expected) << stores;
    }

    history.stores = true;
    dictate("stored");
    scheduler.runPending();
    // With reports held, the save of "late" stays unanswered until a new recording has started, so
    // its failure arrives mid-recording and must wait.
    history.holdReports = true;
    dictate("late");
    coordinator.startRecording();
    history.held[0](false);
    scheduler.runPending();
    EXPECT_TRUE(told.isEmpty());
    // Cancelling ends that recording, and the held failure is told then, in the idle phase.
    coordinator.cancelRecording();
    scheduler.runPending();
    EXPECT_EQ(told, QStringList{toldIdle});
}

TEST_F(RecordingCoordinatorTest, TheEndWaitsBoundedForSavesTheStoreHasNotReported) {
    // With no saves outstanding, the wait succeeds even with a zero bound.
    EXPECT_TRUE(coordinator.waitForHistorySaves(std::chrono::milliseconds(0)));
    history.holdReports = true;
    dictate("one");
    dictate("two");
    ASSERT_EQ(history.held.size(), 2u);

    // The bound is all it waits when the store never answers.
    EXPECT_FALSE(coordinator.waitForHistorySaves(std::chrono::milliseconds(20)));
    // The count in the log is the number of saves still unreported, here both.
    EXPECT_TRUE(logs.contains("History", LogLevel::Error,
                              "終了までに保存を確認できなかった履歴があります: 2件"));

    // Reports come from the store's own thread, during the wait or before it.
    history.held[0](true);
    std::thread store([&] { history.held[1](false); });
    EXPECT_TRUE(coordinator.waitForHistorySaves(std::chrono::seconds(30)));
    // The thread is joined after the wait returns, so held is still valid for as long as the
    // thread runs.
    store.join();
}

} // namespace
} // namespace quillory::test
