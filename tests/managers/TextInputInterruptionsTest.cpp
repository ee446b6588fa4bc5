// What stops a delivery in the middle: a modifier pressed or the layout switched just as a key
// went out, the focus moving to another window, and the end of the program announced by a
// signal while the worker types. The fake synthesiser reports what the real one's checks find;
// every wait runs on the fakes' clock.
#include "managers/TextInputTestFixture.h"
#include "platform/TerminationSignals.h"

#include <csignal>

namespace quillory::test {
namespace {

using Result = KeySynthesizer::Result;
using Method = TextInputManager::InputMethod;

// A key that met a change on its way went out but may have typed something else: the delivery
// stops right there, does not count it, and says why; the clipboard keeps the text.
TEST_F(TextInputTest, AKeyThatMetAChangeOnItsWayStopsTheDelivery) {
    struct Case {
        Method method;
        const char* key; // the key that meets the change
        QStringList sent;
    };
    const std::vector<Case> cases = {
        {Method::KeyboardEvents, "type c",
         list({"type a", "pause 5", "type b", "pause 5", "type c"})},
        {Method::Clipboard, "ctrl+v down", list({"ctrl+v down", "pause 10", "ctrl+v up"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        fakes.log->clear();
        errors.clear();
        logs.clear();
        fakes.keys->beforeKey = [key = QString::fromUtf8(c.key)](const QString& k) {
            return k == key ? std::optional(Result::Disturbed) : std::nullopt;
        };
        manager->setInputMethod(c.method);
        manager->inputText(QStringLiteral("abcdef"));
        sched.advanceSeconds(0.05);
        settle();
        sched.advanceSeconds(0.2);
        EXPECT_EQ(fakes.log->events(), c.sent);
        EXPECT_EQ(completions, 0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::disturbedReason()));
        EXPECT_TRUE(
            logs.contains("Input", LogLevel::Error,
                          "キーの送信中に修飾キー、キーボード配列またはロックが変わったため、"
                          "入力を中止しました"));
    }
    EXPECT_EQ(fakes.pasteboard->contents, QStringLiteral("abcdef"));
}

// The text goes only to the window that had the focus when it was ready. Should the focus move
// while it is typed, or before the paste chord, the rest is not sent anywhere.
TEST_F(TextInputTest, TheTextGoesOnlyToTheWindowThatHadTheFocusWhenItWasReady) {
    manager->setInputMethod(Method::KeyboardEvents);
    fakes.keys->focus = 7;
    manager->inputText(QStringLiteral("ab"));
    settle();
    EXPECT_EQ(fakes.log->keys(), list({"type a", "type b"})) << "meant for window 7";
    EXPECT_EQ(completions, 1);

    // Another window is activated after the second character.
    fakes.log->clear();
    fakes.keys->beforeKey = [this](const QString& key) -> std::optional<Result> {
        if (key == QStringLiteral("type c"))
            fakes.keys->focus = 8;
        return std::nullopt;
    };
    manager->inputText(QStringLiteral("abcdef"));
    settle();
    EXPECT_EQ(fakes.log->keys(), list({"type a", "type b"}));
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::focusMovedReason()));
    EXPECT_TRUE(logs.contains("Input", LogLevel::Error,
                              "入力先のウィンドウからフォーカスが移ったため、残りを入力しません"));

    // With the clipboard: the focus moves during the pause before the chord.
    fakes.keys->beforeKey = nullptr;
    fakes.log->clear();
    manager->setInputMethod(Method::Clipboard);
    manager->inputText(QStringLiteral("pasted"));
    fakes.keys->focus = 9;
    sched.advanceSeconds(0.05);
    settle();
    sched.advanceSeconds(0.2);
    EXPECT_TRUE(fakes.log->keys().isEmpty());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], QuilloryError::inputFailed(TextInputPort::focusMovedReason()));
    EXPECT_EQ(fakes.pasteboard->contents, QStringLiteral("pasted")) << "kept for the user";
}

// A modifier the synthesiser finds down right before the key, after the wait had found none,
// is waited for as a held one is: the key follows its release, or past 2 s nothing is sent.
TEST_F(TextInputTest, AModifierFoundDownRightBeforeTheKeyIsWaitedFor) {
    manager->setInputMethod(Method::KeyboardEvents);
    int downLooks = 30;
    fakes.keys->beforeKey = [&downLooks](const QString& key) -> std::optional<Result> {
        if (key == QStringLiteral("type b") && downLooks != 0) {
            if (downLooks > 0)
                --downLooks;
            return Result::ModifierDown;
        }
        return std::nullopt;
    };
    manager->inputText(QStringLiteral("abc"));
    settle();
    QStringList expected = list({"type a", "pause 5"});
    expected += QStringList(30, QStringLiteral("pause 10"));
    expected += list({"type b", "pause 5", "type c", "pause 5"});
    EXPECT_EQ(fakes.log->events(), expected);
    EXPECT_EQ(completions, 1);

    // Never let go of.
    fakes.log->clear();
    downLooks = -1;
    manager->inputText(QStringLiteral("abc"));
    settle();
    EXPECT_EQ(fakes.log->keys(), list({"type a"}));
    EXPECT_EQ(fakes.log->events().count(QStringLiteral("pause 10")), 200);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::modifierHeldReason()));
}

// A stopped delivery sends no key from the worker's next look on, ends a wait for the keyboard at
// once, and reports once that it was stopped; what is handed over after the stop is delivered in
// full, after it.
TEST_F(TextInputTest, AStoppedDeliverySendsNothingMoreAndSaysSo) {
    struct Case {
        const char* name;
        Method method;
        const char* heldAt; // where the worker stands when the stop comes; none: not started
        int modifierDownChecks;
        QStringList sent;
    };
    const std::vector<Case> cases = {
        {"between two keys", Method::KeyboardEvents, "type c", 0,
         list({"type a", "pause 5", "type b", "pause 5", "type c", "pause 5"})},
        {"waiting for a modifier's release", Method::KeyboardEvents, "pause 10", -1,
         list({"pause 10"})},
        {"before its paste", Method::Clipboard, nullptr, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.log->clear();
        errors.clear();
        completions = 0;
        manager->setInputMethod(c.method);
        fakes.keys->modifierDownChecks = c.modifierDownChecks;
        if (c.heldAt)
            fakes.log->holdAt(QString::fromUtf8(c.heldAt));
        manager->inputText(QStringLiteral("abcdef"));
        if (c.heldAt) {
            ASSERT_TRUE(fakes.log->waitUntilHeld());
        }
        manager->stopDelivery();
        fakes.keys->modifierDownChecks = 0;
        fakes.log->release();
        sched.advanceSeconds(TextInputManager::pasteDelaySeconds);
        settle();
        EXPECT_EQ(fakes.log->events(), c.sent);
        EXPECT_EQ(completions, 0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::stoppedReason()));

        fakes.log->clear();
        manager->setInputMethod(Method::KeyboardEvents);
        manager->inputText(QStringLiteral("xy"));
        settle();
        EXPECT_EQ(fakes.log->keys(), list({"type x", "type y"}));
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(errors.size(), 1u);
    }
    EXPECT_EQ(fakes.pasteboard->contents, QStringLiteral("abcdef")) << "kept for the user";

    // What was handed over after the stop, while the stopped delivery still stood at a key.
    fakes.log->clear();
    errors.clear();
    completions = 0;
    fakes.log->holdAt(QStringLiteral("type b"));
    manager->inputText(QStringLiteral("abc"));
    ASSERT_TRUE(fakes.log->waitUntilHeld());
    manager->stopDelivery();
    manager->inputText(QStringLiteral("xy"));
    fakes.log->release();
    settle();
    EXPECT_EQ(fakes.log->keys(), list({"type a", "type b", "type x", "type y"}));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(completions, 1);
}

// The user typing on the keyboard while the text is typed puts their characters among ours: the
// delivery stops there, and the key that met theirs does not count. A window that does not read
// the keys sent through the lent keycodes keeps the next character waiting; past the limit the
// rest is kept back too, rather than each character after it waiting as long. Both are told.
TEST_F(TextInputTest, TheUserTypingOrAWindowThatDoesNotReadItsKeysStopsTheDelivery) {
    struct Case {
        const char* name;
        Result result;
        QStringList keys;
        QString reason;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"the user typed", Result::UserTyped, list({"type a", "type b", "type c"}),
         TextInputPort::userTypedReason(),
         "入力中にキーボードのキーが押されたため、入力を中止しました"},
        {"the window stopped reading", Result::NotRead, list({"type a", "type b"}),
         TextInputPort::targetBehindReason(),
         "入力先のウィンドウが送ったキーを読み取らないため、残りを入力しません"},
        {"the window never catches up", Result::AwaitingRead, list({"type a", "type b"}),
         TextInputPort::targetBehindReason(),
         "入力先のウィンドウが送ったキーを読み取らないため、残りを入力しません"},
    };
    manager->setInputMethod(Method::KeyboardEvents);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.log->clear();
        errors.clear();
        logs.clear();
        fakes.keys->beforeKey = [result = c.result](const QString& key) {
            return key == QStringLiteral("type c") ? std::optional(result) : std::nullopt;
        };
        const auto before = fakes.platform().now();
        manager->inputText(QStringLiteral("abcdef"));
        settle();
        EXPECT_EQ(fakes.log->keys(), c.keys);
        EXPECT_EQ(completions, 0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], QuilloryError::inputFailed(c.reason));
        EXPECT_TRUE(logs.contains("Input", LogLevel::Error, c.logged));
        EXPECT_LE(fakes.platform().now() - before, std::chrono::seconds(61));
    }
}

// A window that answers but has not yet read the keys a lent keycode carried keeps the next
// character waiting as long as it takes, and the sender says each second meanwhile that it is
// alive, so that nobody takes the wait for a hang.
TEST_F(TextInputTest, ACharacterWaitsForTheWindowToReadItsKeysAndTheWaitIsNoHang) {
    int looks = 1500; // 15 s
    fakes.keys->beforeKey = [&looks](const QString& key) -> std::optional<Result> {
        if (key == QStringLiteral("type b") && looks > 0) {
            --looks;
            return Result::AwaitingRead;
        }
        return std::nullopt;
    };
    int progress = 0;
    KeystrokeSender sender(fakes.platform(), [&progress] { ++progress; });
    KeystrokeSender::KeyGate gate{false};
    EXPECT_EQ(sender.sendCharacter(QStringLiteral("b"), gate), KeystrokeSender::Outcome::Sent);
    EXPECT_EQ(fakes.log->keys(), list({"type b"}));
    EXPECT_FALSE(gate.blocked);
    EXPECT_GE(progress, 15);
    EXPECT_LE(progress, 16);
}

class StreamingInterruptionTest : public TextInputTest {
protected:
    void edit(const QString& text) {
        manager->updateStreamingText(text);
        sched.advanceSeconds(0.2);
        settle();
    }
};

// A live edit whose key went astray leaves the field unlike the record of what was typed:
// nothing more of the dictation is typed or erased on the record's word, and its final text is
// told as kept back.
TEST_F(StreamingInterruptionTest, AKeyGoneAstrayEndsLiveTypingForTheDictation) {
    struct Case {
        const char* name;
        std::function<std::optional<Result>(const QString&)> astray;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"a modifier pressed as the key went out",
         [](const QString& key) {
             return key == QStringLiteral("type l") ? std::optional(Result::Disturbed)
                                                    : std::nullopt;
         },
         TextInputPort::disturbedReason()},
        {"the focus moved to another window",
         [this](const QString& key) -> std::optional<Result> {
             if (key == QStringLiteral("type l"))
                 fakes.keys->focus = 2;
             return std::nullopt;
         },
         TextInputPort::focusMovedReason()},
        {"the user typed as the key went out",
         [](const QString& key) {
             return key == QStringLiteral("type l") ? std::optional(Result::UserTyped)
                                                    : std::nullopt;
         },
         TextInputPort::userTypedReason()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.keys->focus = 1;
        fakes.log->clear();
        errors.clear();
        fakes.keys->beforeKey = c.astray;
        manager->startInlineStreaming();
        edit(QStringLiteral("hello"));
        const QStringList sentBefore = fakes.log->keys();
        fakes.keys->beforeKey = nullptr;
        fakes.keys->focus = 1; // back in the window: still nothing more
        edit(QStringLiteral("hello world"));
        manager->finishInlineStreaming(QStringLiteral("hello world."));
        settle();
        EXPECT_EQ(fakes.log->keys(), sentBefore);
        EXPECT_FALSE(sentBefore.contains(QStringLiteral("type o")));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], QuilloryError::inputFailed(c.reason));

        // Nor does a cancel erase anything.
        manager->startInlineStreaming();
        fakes.keys->beforeKey = c.astray;
        edit(QStringLiteral("hello"));
        fakes.keys->beforeKey = nullptr;
        fakes.keys->focus = 1;
        fakes.log->clear();
        manager->cancelInlineStreaming();
        settle();
        EXPECT_TRUE(fakes.log->keys().isEmpty());
    }

    // The next dictation types again.
    fakes.log->clear();
    manager->startInlineStreaming();
    edit(QStringLiteral("ok"));
    EXPECT_EQ(fakes.log->keys(), list({"type o", "type k"}));
}

// A termination signal stops the keys the moment it arrives, on whatever thread is typing,
// before the main thread has seen it: here in the middle of a rewrite retyping live text.
TEST_F(StreamingInterruptionTest, NoKeyFollowsATerminationSignal) {
    struct Clear {
        ~Clear() { TypingStop::clearForTesting(); }
    } clear;
    int signalled = 0;
    TerminationSignals termination([&](int) { ++signalled; });
    manager->startInlineStreaming();
    edit(QStringLiteral("abc"));
    manager->startLLMStreaming(QStringLiteral("abc"));
    // It arrives while the y goes out.
    fakes.keys->beforeKey = [](const QString& key) -> std::optional<Result> {
        if (key == QStringLiteral("type y"))
            std::raise(SIGTERM);
        return std::nullopt;
    };
    fakes.log->clear();
    manager->updateLLMStreamingText(QStringLiteral("xyzzy rewritten"));
    sched.advanceSeconds(0.2);
    manager->waitUntilIdle();
    EXPECT_EQ(fakes.log->keys(), list({"backspace", "backspace", "backspace", "type x", "type y"}));
    EXPECT_EQ(signalled, 0) << "the main thread has not run meanwhile";
}

// Once the display has gone every key would say so: it is said once.
TEST_F(TextInputTest, ALostDisplayIsLoggedOnce) {
    manager->setInputMethod(Method::KeyboardEvents);
    for (const char* c : {"a", "b", "c"})
        fakes.keys->failCharacter(QString::fromUtf8(c), Result::SourceUnavailable);
    manager->inputText(QStringLiteral("abcabc"));
    settle();
    EXPECT_EQ(logs.messages("Input", LogLevel::Error)
                  .count(QStringLiteral("キー送信用のディスプレイ接続がありません")),
              1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::keysMissingReason()));
}

} // namespace
} // namespace quillory::test
