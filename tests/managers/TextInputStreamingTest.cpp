// Live streaming: debounced partial texts typed as the smallest edit at the end of what was
// typed, finishing and cancelling in each streaming state, rewritten-text streaming, and the rule
// that no edit ever deletes a character the manager did not type.
#include "TextInputTestFixture.h"

using namespace quillory;
using namespace quillory::test;

namespace {

class StreamingTest : public TextInputTest {
protected:
    // Hands a partial text over and lets the debounce and the worker run.
    void stream(const QString& text) {
        manager->updateStreamingText(text);
        sched.advanceSeconds(0.15);
        settle();
    }
    void streamRewrite(const QString& text) {
        manager->updateLLMStreamingText(text);
        sched.advanceSeconds(0.15);
        settle();
    }
    // Starts inline streaming with `typed` already typed, and clears the event log.
    void typed(const QString& text) {
        manager->startInlineStreaming();
        stream(text);
        EXPECT_EQ(manager->currentStreamingText(), text);
        fakes.log->clear();
    }
};

TEST_F(StreamingTest, OnlyAPartialTextFollowedByAQuietSpellIsTyped) {
    manager->startInlineStreaming();
    for (const char* partial : {"a", "ab", "abc"}) {
        manager->updateStreamingText(QString::fromUtf8(partial));
        sched.advanceSeconds(0.1);
        settle();
        EXPECT_TRUE(fakes.log->events().isEmpty()) << partial;
    }
    sched.advanceSeconds(0.049);
    settle();
    EXPECT_TRUE(fakes.log->events().isEmpty());
    sched.advanceSeconds(0.001);
    settle();
    EXPECT_EQ(fakes.log->keys(), list({"type a", "type b", "type c"}));
    EXPECT_TRUE(logs.contains("Input", LogLevel::Debug, "差分更新: 共通=0, 削除=0, 追加=3"));
}

TEST_F(StreamingTest, EachEditDeletesBackToTheCommonPrefixThenTypesTheRest) {
    struct Case {
        const char* before;
        const char* after;
        std::initializer_list<const char*> events;
    };
    const Case cases[] = {
        // Five characters, then four whose first three agree.
        {"abcde",
         "abcX",
         {"backspace", "pause 5", "backspace", "pause 5", "pause 5", "type X", "pause 5"}},
        // Shrinking to a prefix deletes the tail and types nothing.
        {"0123456789",
         "01234",
         {"backspace", "pause 5", "backspace", "pause 5", "backspace", "pause 5", "backspace",
          "pause 5", "backspace", "pause 5", "pause 5"}},
        // Growing costs one key per new character.
        {"今日は",
         "今日はいい天気",
         {"type い", "pause 5", "type い", "pause 5", "type 天", "pause 5", "type 気", "pause 5"}},
        // One Delete removes one character, however many code units it has.
        {"ok\U0001F44D\U0001F3FD", "ok!", {"backspace", "pause 5", "pause 5", "type !", "pause 5"}},
        // A canonically equal spelling is no change.
        {"caf\u00e9", "cafe\u0301", {}},
    };
    for (const Case& c : cases) {
        typed(QString::fromUtf8(c.before));
        stream(QString::fromUtf8(c.after));
        EXPECT_EQ(fakes.log->events(), list(c.events)) << c.before << " -> " << c.after;
    }
}

TEST_F(StreamingTest, UpdatesAreSkippedWhenNotStreamingOrNotTrusted) {
    manager->updateStreamingText(QStringLiteral("a"));
    manager->updateLLMStreamingText(QStringLiteral("a"));
    EXPECT_TRUE(
        logs.contains("Input", LogLevel::Error, "ストリーミング中ではないため更新をスキップ"));
    EXPECT_TRUE(
        logs.contains("Input", LogLevel::Error, "LLMストリーミング中ではないため更新をスキップ"));

    manager->startInlineStreaming();
    fakes.keys->trusted = false;
    stream(QStringLiteral("a"));
    EXPECT_TRUE(logs.contains("Permission", LogLevel::Error, "アクセシビリティ権限がありません"));
    EXPECT_TRUE(fakes.log->events().isEmpty());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(fakes.keys->trustRequests.load(), 0);
}

TEST_F(StreamingTest, FinishingBringsTheFieldToTheFinalTextThenReportsCompletion) {
    struct Case {
        const char* typed;
        const char* final;
        std::initializer_list<const char*> keys;
        const char* message;
    };
    const Case cases[] = {
        {"hello wor",
         "Hello world.",
         {"backspace", "backspace", "backspace", "backspace", "backspace", "backspace", "backspace",
          "backspace", "backspace", "type H",    "type e",    "type l",    "type l",    "type o",
          "type  ",    "type w",    "type o",    "type r",    "type l",    "type d",    "type ."},
         "インラインストリーミング完了"},
        {"same", "same", {}, "インラインストリーミング完了（変更なし）"},
        {"", "typed whole", {}, "インラインストリーミング完了"},
    };
    for (const Case& c : cases) {
        completions = 0;
        logs.clear();
        typed(QString::fromUtf8(c.typed));
        manager->finishInlineStreaming(QString::fromUtf8(c.final));
        EXPECT_FALSE(manager->isStreaming());
        settle();
        QStringList keys = list(c.keys);
        if (QByteArray(c.typed).isEmpty())
            for (const QString& ch : TextInputManager::characters(QString::fromUtf8(c.final)))
                keys.append(QStringLiteral("type ") + ch);
        EXPECT_EQ(fakes.log->keys(), keys) << c.final;
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(manager->currentStreamingText().isEmpty());
        // The completion callback runs first, then the line is logged.
        EXPECT_EQ(logs.lines().mid(logLinesAtCompletion),
                  QStringList{QStringLiteral("info Input: ") + QString::fromUtf8(c.message)});
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(StreamingTest, FinishWithoutStreamingCallsNoCallback) {
    manager->finishInlineStreaming(QStringLiteral("x"));
    manager->finishLLMStreaming(QStringLiteral("x"));
    sched.advanceSeconds(6.0);
    settle();
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(fakes.log->events().isEmpty());
    EXPECT_TRUE(
        logs.contains("Input", LogLevel::Error, "ストリーミング中ではないため完了処理をスキップ"));
    EXPECT_TRUE(logs.contains("Input", LogLevel::Error,
                              "LLMストリーミング中ではないため完了処理をスキップ"));
}

TEST_F(StreamingTest, FinishWithoutTrustForgetsTheRecordAndReportsTheError) {
    typed(QStringLiteral("abc"));
    fakes.keys->trusted = false;
    manager->finishInlineStreaming(QStringLiteral("abd"));
    ASSERT_EQ(errors.size(), 1u) << "synchronously";
    EXPECT_EQ(errors[0].kind(), QuilloryError::Kind::AccessibilityNotGranted);
    settle();
    EXPECT_FALSE(manager->isStreaming());
    EXPECT_TRUE(manager->currentStreamingText().isEmpty());
    EXPECT_TRUE(fakes.log->events().isEmpty());
    EXPECT_EQ(completions, 0);
}

TEST_F(StreamingTest, FinishDropsAPendingPartialAndAnEditQueuedBeforeIt) {
    typed(QStringLiteral("ab"));
    // An edit is queued behind a held worker, then the finish arrives: the edit finds streaming
    // over and types nothing; the finish works from the record as it stood.
    fakes.log->holdAt(QStringLiteral("type c"));
    manager->updateStreamingText(QStringLiteral("abc"));
    sched.advanceSeconds(0.15);
    ASSERT_TRUE(fakes.log->waitUntilHeld());
    manager->updateStreamingText(QStringLiteral("abcd"));
    manager->updateStreamingText(QStringLiteral("abcdXYZ")); // never typed
    sched.advanceSeconds(0.1);
    manager->finishInlineStreaming(QStringLiteral("abcde"));
    fakes.log->release();
    sched.advanceSeconds(1.0);
    settle();
    EXPECT_EQ(fakes.log->keys(), list({"type c", "type d", "type e"}));
    EXPECT_EQ(completions, 1);
}

TEST_F(StreamingTest, CancelErasesEverythingTypedWithoutCallbacks) {
    typed(QStringLiteral("hello"));
    manager->updateStreamingText(QStringLiteral("hello world")); // pending, dropped
    manager->cancelInlineStreaming();
    EXPECT_FALSE(manager->isStreaming());
    sched.advanceSeconds(1.0);
    settle();
    EXPECT_EQ(fakes.log->events(),
              list({"backspace", "pause 5", "backspace", "pause 5", "backspace", "pause 5",
                    "backspace", "pause 5", "backspace", "pause 5"}));
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(errors.empty());

    // Not streaming: nothing, not even a log line.
    logs.clear();
    manager->cancelInlineStreaming();
    manager->cancelLLMStreaming();
    EXPECT_TRUE(logs.lines().isEmpty());
}

TEST_F(StreamingTest, CancelWithoutTrustForgetsWithoutErasing) {
    typed(QStringLiteral("hello"));
    fakes.keys->trusted = false;
    manager->cancelInlineStreaming();
    settle();
    EXPECT_TRUE(fakes.log->events().isEmpty());
    EXPECT_TRUE(manager->currentStreamingText().isEmpty());
}

TEST_F(StreamingTest, RewriteFollowsTheRewrittenTextFromWhatWasTyped) {
    typed(QStringLiteral("good morning"));
    manager->startLLMStreaming(QStringLiteral("good morning"));
    EXPECT_TRUE(manager->isStreaming());
    EXPECT_TRUE(manager->isLLMStreaming());
    streamRewrite(QStringLiteral("Good"));
    EXPECT_EQ(manager->currentStreamingText(), QStringLiteral("Good"));
    streamRewrite(QStringLiteral("Good morning!"));
    EXPECT_EQ(manager->llmStreamingBaseText(), QStringLiteral("good morning"));
    manager->finishLLMStreaming(QStringLiteral("Good morning!"));
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(logs.contains("Input", LogLevel::Info, "LLMストリーミング完了（変更なし）"));
    // Back to inline streaming with an empty record.
    EXPECT_TRUE(manager->isStreaming());
    EXPECT_FALSE(manager->isLLMStreaming());
    EXPECT_TRUE(manager->currentStreamingText().isEmpty());
    EXPECT_TRUE(manager->llmStreamingBaseText().isEmpty());
    QStringList expected;
    for (int i = 0; i < 12; ++i)
        expected << QStringLiteral("backspace");
    expected << list({"type G", "type o", "type o", "type d", "type  ", "type m", "type o",
                      "type r", "type n", "type i", "type n", "type g", "type !"});
    EXPECT_EQ(fakes.log->keys(), expected);
}

TEST_F(StreamingTest, RewriteFinishLogsOnlyTheFirstFiftyCharacters) {
    manager->startLLMStreaming(QStringLiteral("base"));
    // Fifty characters, not fifty UTF-16 units: an emoji is not cut in half.
    const QString emoji = QString::fromUtf8("\U0001F600");
    QString fifty;
    for (int i = 0; i < 50; ++i)
        fifty += emoji;
    manager->finishLLMStreaming(fifty + QStringLiteral("TAIL"));
    EXPECT_TRUE(logs.contains("Input", LogLevel::Info,
                              QStringLiteral("LLMストリーミング入力を完了: ") + fifty +
                                  QStringLiteral("...")));
    EXPECT_TRUE(
        logs.contains("Input", LogLevel::Info, "LLMストリーミング入力を開始: ベーステキスト長=4"));
}

TEST_F(StreamingTest, NoEditDeletesACharacterThatWasNotTyped) {
    // Rewrite without inline streaming (the Whisper engine): updates type nothing and the finish
    // types the whole text, deleting nothing of the user's.
    manager->startLLMStreaming(QStringLiteral("the transcript"));
    streamRewrite(QStringLiteral("The transcript"));
    EXPECT_TRUE(fakes.log->events().isEmpty());
    manager->finishLLMStreaming(QStringLiteral("The transcript."));
    settle();
    QStringList whole;
    for (const QString& ch : TextInputManager::characters(QStringLiteral("The transcript.")))
        whole << QStringLiteral("type ") + ch;
    EXPECT_EQ(fakes.log->keys(), whole);
    EXPECT_EQ(completions, 1);

    // Inline streaming typed a partial that differs from the base (replacement rules changed
    // it): the rewrite edits what was really typed.
    fakes.log->clear();
    manager->resetStreamingState();
    typed(QStringLiteral("teh cat"));
    manager->startLLMStreaming(QStringLiteral("the cat sat"));
    manager->finishLLMStreaming(QStringLiteral("The cat sat."));
    settle();
    EXPECT_EQ(fakes.log->keys().count(QStringLiteral("backspace")), 7);

    // A rewrite without inline streaming cancelled: nothing was typed, nothing is sent.
    fakes.log->clear();
    manager->resetStreamingState();
    manager->startLLMStreaming(QStringLiteral("base"));
    manager->cancelLLMStreaming();
    settle();
    EXPECT_TRUE(fakes.log->events().isEmpty());
}

// A NUL in live text is dropped before the edit is worked out: the rest is typed once, and no
// later edit deletes and types it again for a NUL that never reached the field.
TEST_F(StreamingTest, ANulInLiveTextIsDroppedAndTheRestTypedOnce) {
    const QString nul(QChar(0));
    manager->startInlineStreaming();
    stream(QStringLiteral("ab") + nul + QStringLiteral("c"));
    stream(QStringLiteral("ab") + nul + QStringLiteral("cd"));
    manager->startLLMStreaming(QStringLiteral("ab") + nul + QStringLiteral("cd"));
    streamRewrite(QStringLiteral("Ab") + nul + QStringLiteral("cd"));
    manager->finishLLMStreaming(QStringLiteral("Ab") + nul + QStringLiteral("cd."));
    settle();
    EXPECT_EQ(fakes.log->keys(),
              list({"type a", "type b", "type c", "type d", "backspace", "backspace", "backspace",
                    "backspace", "type A", "type b", "type c", "type d", "type ."}));

    fakes.log->clear();
    manager->resetStreamingState();
    manager->startInlineStreaming();
    manager->finishInlineStreaming(QStringLiteral("x") + nul + QStringLiteral("y"));
    settle();
    EXPECT_EQ(fakes.log->keys(), list({"type x", "type y"}));
    EXPECT_EQ(completions, 2);
}

TEST_F(StreamingTest, CancellingBothKindsInEitherOrderErasesEverythingOnce) {
    for (const bool inlineFirst : {true, false}) {
        SCOPED_TRACE(inlineFirst ? "inline cancel first" : "rewrite cancel first");
        manager->resetStreamingState();
        settle();
        typed(QStringLiteral("abc"));
        manager->startLLMStreaming(QStringLiteral("abc"));
        streamRewrite(QStringLiteral("abXY"));
        const QStringList beforeCancel =
            list({"type a", "type b", "type c", "backspace", "type X", "type Y"});
        fakes.log->clear();
        if (inlineFirst) {
            manager->cancelInlineStreaming();
            EXPECT_FALSE(manager->isLLMStreaming()) << "the rewrite went with the inline text";
            manager->cancelLLMStreaming();
        } else {
            manager->cancelLLMStreaming();
            manager->cancelInlineStreaming();
        }
        EXPECT_FALSE(manager->isStreaming());
        EXPECT_FALSE(manager->isLLMStreaming());
        settle();
        // The field holds what stood before the dictation, and no character of it was deleted.
        EXPECT_EQ(fieldAfter(QStringLiteral("前"), beforeCancel + fakes.log->keys()),
                  QStringLiteral("前"));
        qsizetype length = 4;
        for (const QString& key : fakes.log->keys()) {
            length += key == QStringLiteral("backspace") ? -1 : 1;
            EXPECT_GE(length, 0);
        }
        EXPECT_TRUE(manager->currentStreamingText().isEmpty());
        EXPECT_TRUE(manager->llmStreamingBaseText().isEmpty());
    }
}

TEST_F(StreamingTest, CancellingTheRewriteRestoresTheBaseAndKeepsInlineStreaming) {
    typed(QStringLiteral("abc"));
    manager->startLLMStreaming(QStringLiteral("abc"));
    streamRewrite(QStringLiteral("abXY"));
    fakes.log->clear();
    manager->cancelLLMStreaming();
    settle();
    EXPECT_TRUE(manager->isStreaming());
    EXPECT_EQ(fakes.log->events(), list({"backspace", "pause 5", "backspace", "pause 5", "pause 5",
                                         "type c", "pause 5"}));
    EXPECT_TRUE(logs.contains("Input", LogLevel::Info, "LLMストリーミングをキャンセル"));
}

TEST_F(StreamingTest, StartingEitherKindAgainResetsItsState) {
    typed(QStringLiteral("abc"));
    manager->updateStreamingText(QStringLiteral("abcd")); // pending
    manager->startInlineStreaming();
    sched.advanceSeconds(1.0);
    settle();
    EXPECT_TRUE(fakes.log->events().isEmpty()) << "the pending partial was dropped";
    EXPECT_TRUE(manager->currentStreamingText().isEmpty());
}

TEST_F(StreamingTest, ResetForgetsEverythingWithoutSendingAKey) {
    typed(QStringLiteral("hello"));
    manager->startLLMStreaming(QStringLiteral("hello"));
    manager->updateLLMStreamingText(QStringLiteral("Hello!")); // pending
    manager->resetStreamingState();
    EXPECT_FALSE(manager->isStreaming());
    EXPECT_FALSE(manager->isLLMStreaming());
    sched.advanceSeconds(1.0);
    settle();
    EXPECT_TRUE(manager->currentStreamingText().isEmpty());
    EXPECT_TRUE(manager->llmStreamingBaseText().isEmpty());
    // The next dictation's routing finds no streaming: nothing is typed or deleted.
    manager->cancelInlineStreaming();
    manager->finishInlineStreaming(QStringLiteral("next"));
    settle();
    EXPECT_TRUE(fakes.log->events().isEmpty());
    EXPECT_EQ(completions, 0);
}

TEST_F(StreamingTest, HeldModifiersDeferStreamingUntilTheyAreReleased) {
    manager->startInlineStreaming();
    fakes.keys->modifierDownChecks = -1; // push-to-talk modifier held
    stream(QStringLiteral("abc"));
    EXPECT_EQ(fakes.log->keys(), QStringList()) << "given up after the wait, nothing typed";
    EXPECT_TRUE(manager->currentStreamingText().isEmpty()) << "the record stays true";

    fakes.keys->modifierDownChecks = 0; // released
    fakes.log->clear();
    manager->finishInlineStreaming(QStringLiteral("abcd"));
    settle();
    EXPECT_EQ(fakes.log->keys(), list({"type a", "type b", "type c", "type d"}));
    EXPECT_EQ(completions, 1);
}

// While push-to-talk's key is still down our own grab holds the keyboard: live edits wait and are
// held back, and a finish that still finds it held types nothing into whoever holds it.
TEST_F(StreamingTest, AKeyboardHeldElsewhereHoldsBackEditsAndBlocksTheFinish) {
    manager->startInlineStreaming();
    fakes.keys->keyboardHeldChecks = -1;
    stream(QStringLiteral("abc"));
    EXPECT_EQ(fakes.log->keys(), QStringList());
    EXPECT_TRUE(manager->currentStreamingText().isEmpty());

    manager->finishInlineStreaming(QStringLiteral("abcd"));
    settle();
    EXPECT_EQ(fakes.log->keys(), QStringList());
    EXPECT_EQ(completions, 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind(), QuilloryError::Kind::InputFailed);

    // Let go: the next dictation streams as usual.
    fakes.keys->keyboardHeldChecks = 0;
    fakes.log->clear();
    manager->startInlineStreaming();
    stream(QStringLiteral("ok"));
    EXPECT_EQ(fakes.log->keys(), list({"type o", "type k"}));
}

// Push-to-talk's own key held: the keyboard is ours until it is let go, so live edits are left
// at once, without holding up the worker, and the final text after the release types them all.
TEST_F(StreamingTest, OurShortcutStillHeldLeavesEditsToTheFinalText) {
    manager->startInlineStreaming();
    fakes.keys->shortcutHeldChecks = -1;
    stream(QStringLiteral("abc"));
    stream(QStringLiteral("abcd"));
    EXPECT_TRUE(fakes.log->events().isEmpty()) << "neither a key nor a wait";
    EXPECT_TRUE(manager->currentStreamingText().isEmpty());

    fakes.keys->shortcutHeldChecks = 5;
    manager->finishInlineStreaming(QStringLiteral("abcde"));
    settle();
    EXPECT_EQ(fakes.log->keys(), list({"type a", "type b", "type c", "type d", "type e"}));
    EXPECT_EQ(fakes.log->events().mid(0, 5), QStringList(5, "pause 10"));
    EXPECT_EQ(completions, 1);
}

TEST_F(StreamingTest, KeysThatCannotBeSentAreNotCountedAsTyped) {
    manager->startInlineStreaming();
    fakes.keys->failCharacter(QStringLiteral("b"), KeySynthesizer::Result::KeyUnavailable);
    stream(QStringLiteral("abc"));
    EXPECT_EQ(manager->currentStreamingText(), QStringLiteral("ac"));
    // A Delete that cannot be sent leaves its character standing; nothing is typed after it.
    fakes.log->clear();
    fakes.keys->backspaceResult = KeySynthesizer::Result::SourceUnavailable;
    stream(QStringLiteral("aX"));
    EXPECT_EQ(fakes.log->keys(), QStringList());
    EXPECT_EQ(manager->currentStreamingText(), QStringLiteral("ac"));
}

TEST_F(StreamingTest, ManagerGoneBeforeTheDebounceTypesNothing) {
    typed(QStringLiteral("abc"));
    manager->updateStreamingText(QStringLiteral("abcd"));
    manager.reset();
    sched.advanceSeconds(1.0);
    EXPECT_TRUE(fakes.log->events().isEmpty());
}

} // namespace
