// Finished-text delivery by clipboard and by key events: order and timing of what reaches the
// keyboard and the clipboard, the callbacks, and what happens without the right to send keys.
#include "TextInputTestFixture.h"

using namespace quillory;
using namespace quillory::test;
using Result = KeySynthesizer::Result;

namespace {

TEST_F(TextInputTest, EmptyTextCompletesAtOnceAndTouchesNothing) {
    for (auto method : {TextInputManager::InputMethod::Clipboard,
                        TextInputManager::InputMethod::KeyboardEvents}) {
        completions = 0;
        manager->setInputMethod(method);
        manager->inputText(QString());
        EXPECT_EQ(completions, 1) << "called synchronously";
        sched.advanceSeconds(1.0);
        settle();
        EXPECT_EQ(completions, 1);
    }
    EXPECT_TRUE(fakes.log->events().isEmpty());
    EXPECT_EQ(fakes.pasteboard->writes, 0);
    EXPECT_EQ(fakes.pasteboard->contents, QStringLiteral("held before"));
    EXPECT_TRUE(logs.contains("Input", LogLevel::Error, "入力テキストが空です"));
}

TEST_F(TextInputTest, WhiteSpaceIsDelivered) {
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    manager->inputText(QStringLiteral(" \n"));
    settle();
    EXPECT_EQ(fakes.log->keys(), list({"type  ", "type \n"}));
    EXPECT_EQ(completions, 1);
}

TEST_F(TextInputTest, WithoutTrustNothingIsSentAndOnlyTheErrorIsReported) {
    fakes.keys->trusted = false;
    for (auto method : {TextInputManager::InputMethod::Clipboard,
                        TextInputManager::InputMethod::KeyboardEvents}) {
        manager->setInputMethod(method);
        manager->inputText(QStringLiteral("秘密のテキスト"));
        sched.advanceSeconds(1.0);
        settle();
    }
    EXPECT_EQ(completions, 0);
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& e : errors)
        EXPECT_EQ(e.kind(), QuilloryError::Kind::AccessibilityNotGranted);
    EXPECT_EQ(fakes.keys->trustRequests.load(), 2);
    EXPECT_TRUE(fakes.log->events().isEmpty());
    EXPECT_EQ(fakes.pasteboard->writes, 0);
    EXPECT_TRUE(logs.contains("Permission", LogLevel::Debug, "アクセシビリティ権限: 未許可"));
    EXPECT_TRUE(
        logs.contains("Permission", LogLevel::Error,
                      "アクセシビリティ権限がありません。テキスト入力には権限が必要です。"));
}

TEST_F(TextInputTest, ClipboardPastesAfterFiftyMillisecondsAndCompletesAfterAnotherHundred) {
    manager->inputText(QStringLiteral("こんにちは"));
    EXPECT_EQ(fakes.pasteboard->contents, QStringLiteral("こんにちは")) << "the old text is gone";
    sched.advanceSeconds(0.049);
    settle();
    EXPECT_TRUE(fakes.log->events().isEmpty()) << "no chord before 0.05 s";

    sched.advanceSeconds(0.001);
    settle();
    EXPECT_EQ(fakes.log->events(), list({"ctrl+v down", "pause 10", "ctrl+v up"}));
    sched.advanceSeconds(0.099);
    EXPECT_EQ(completions, 0);
    sched.advanceSeconds(0.001);
    EXPECT_EQ(completions, 1);
    EXPECT_NEAR(secondsSinceStart(completedAt), 0.15, 1e-9);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(fakes.pasteboard->contents, QStringLiteral("こんにちは")) << "kept afterwards";

    const QStringList input = logs.messages("Input");
    EXPECT_EQ(input, list({"入力開始: こんにちは", "入力方式: クリップボード",
                           "クリップボード方式で入力開始", "クリップボードにコピーしました",
                           "貼り付けキーを送信中...", "ペーストコマンドを送信しました",
                           "テキスト入力完了"}));
    // The completion callback runs before the completion line is logged.
    EXPECT_EQ(logs.lines().mid(logLinesAtCompletion).size(), 1);
}

TEST_F(TextInputTest, DictatedTextIsLoggedAsPrivate) {
    manager->inputText(QStringLiteral("秘密"));
    bool found = false;
    for (const auto& record : logs.records()) {
        EXPECT_FALSE(record.message.contains(QStringLiteral("秘密")))
            << record.message.toStdString();
        found = found || record.message == QStringLiteral("入力開始: <private>");
    }
    EXPECT_TRUE(found);
}

TEST_F(TextInputTest, TerminalsGetTheShiftedPasteChord) {
    fakes.focusedWindow->info = {QStringLiteral("xterm"), QStringLiteral("XTerm")};
    manager->inputText(QStringLiteral("ls"));
    sched.advanceSeconds(0.05);
    settle();
    EXPECT_EQ(fakes.log->keys(), list({"ctrl+shift+v down", "ctrl+shift+v up"}));
}

// A chord that could not be made pasted nothing: that is told as a failure, at once, and the
// text stays on the clipboard.
TEST_F(TextInputTest, AFailedChordIsReportedAsAFailure) {
    for (Result failure : {Result::KeyUnavailable, Result::SourceUnavailable}) {
        completions = 0;
        errors.clear();
        fakes.keys->chordResult = failure;
        manager->inputText(QStringLiteral("text"));
        sched.advanceSeconds(0.05);
        settle();
        sched.advanceSeconds(0.1);
        EXPECT_EQ(completions, 0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::keysMissingReason()));
    }
    EXPECT_TRUE(fakes.log->events().isEmpty());
    EXPECT_EQ(fakes.pasteboard->contents, QStringLiteral("text"));
    EXPECT_TRUE(logs.contains("Input", LogLevel::Error, "ペーストコマンドの送信に失敗しました"));
    EXPECT_TRUE(logs.contains("Input", LogLevel::Error, "キーダウンイベントの作成に失敗しました"));
    EXPECT_TRUE(
        logs.contains("Input", LogLevel::Error, "キー送信用のディスプレイ接続がありません"));
    EXPECT_FALSE(logs.contains("Input", LogLevel::Info, "テキスト入力完了"));
}

TEST_F(TextInputTest, RefusedClipboardReportsTheErrorAndPastesNothing) {
    fakes.pasteboard->refuses = true;
    manager->inputText(QStringLiteral("text"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind(), QuilloryError::Kind::ClipboardError);
    sched.advanceSeconds(1.0);
    settle();
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(fakes.log->events().isEmpty());
    EXPECT_TRUE(logs.contains("Input", LogLevel::Error, "クリップボードへのコピーに失敗しました"));
}

TEST_F(TextInputTest, ManagerGoneBeforeThePasteStepSendsNothing) {
    manager->inputText(QStringLiteral("text"));
    manager.reset();
    sched.advanceSeconds(1.0);
    EXPECT_TRUE(fakes.log->events().isEmpty());
    EXPECT_EQ(completions, 0);
}

// A rewritten text may hold a NUL. No key types it, and an application that takes pasted text
// as a C string would stop there: it is dropped and the rest arrives whole, by either method.
TEST_F(TextInputTest, ANulIsDroppedAndTheRestDeliveredWhole) {
    const QString text = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    manager->inputText(text);
    sched.advanceSeconds(0.05);
    settle();
    sched.advanceSeconds(0.1);
    EXPECT_EQ(fakes.pasteboard->contents, QStringLiteral("abcd"));
    EXPECT_EQ(fakes.log->keys(), list({"ctrl+v down", "ctrl+v up"}));

    fakes.log->clear();
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    manager->inputText(text);
    settle();
    EXPECT_EQ(fakes.log->keys(), list({"type a", "type b", "type c", "type d"}));
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(errors.empty());
}

TEST_F(TextInputTest, KeyEventsTypeOneKeyPerCharacterEachFollowedByFiveMilliseconds) {
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    const QString text = QString::fromUtf8("Ae\u0301\U0001F44D\U0001F3FD\t");
    manager->inputText(text);
    EXPECT_EQ(completions, 0) << "completion comes back later";
    EXPECT_EQ(fakes.pasteboard->writes, 0);
    settle();
    EXPECT_EQ(fakes.log->events(),
              list({"type A", "pause 5", "type e\u0301", "pause 5", "type \U0001F44D\U0001F3FD",
                    "pause 5", "type \t", "pause 5"}));
    EXPECT_EQ(fakes.keys->typedUnitCounts(), (QList<int>{1, 2, 4, 1}));
    EXPECT_EQ(fakes.keys->finishes.load(), 1) << "borrowed keys are given back";
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(
        logs.contains("Input", LogLevel::Info, "テキスト入力完了（キーボードイベント方式）"));
}

TEST_F(TextInputTest, TypingReportsProgressWhileItGoesOn) {
    int progress = 0;
    QObject::connect(manager.get(), &TextInputManager::inputProgressed, [&] { ++progress; });
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    fakes.log->holdAt(QStringLiteral("type c"));
    manager->inputText(QStringLiteral("abcd"));
    ASSERT_TRUE(fakes.log->waitUntilHeld());
    sched.runPending();
    EXPECT_EQ(progress, 1) << "a and b share the one report that may wait at a time";
    EXPECT_EQ(completions, 0);
    fakes.log->release();
    settle();
    EXPECT_EQ(progress, 2);
    EXPECT_EQ(completions, 1);
}

TEST_F(TextInputTest, TwoHundredCharactersTakeAtLeastOneSecond) {
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    manager->inputText(QString(200, QLatin1Char('x')));
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_GE(fakes.pausedMicroseconds->load(), 1'000'000);
}

// The rest is typed, and the delivery is told as failed: what arrived is not the text.
TEST_F(TextInputTest, ACharacterThatCannotBeTypedIsSkippedAndTheDeliveryFails) {
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    fakes.keys->failCharacter(QStringLiteral("b"), Result::KeyUnavailable);
    fakes.keys->failCharacter(QStringLiteral("c"), Result::SourceUnavailable);
    manager->inputText(QStringLiteral("abcd"));
    settle();
    EXPECT_EQ(fakes.log->events(), list({"type a", "pause 5", "type d", "pause 5"}));
    EXPECT_EQ(completions, 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::keysMissingReason()));
    EXPECT_TRUE(logs.contains("Input", LogLevel::Error, "キーダウンイベントの作成に失敗しました"));
    EXPECT_TRUE(
        logs.contains("Input", LogLevel::Error, "キー送信用のディスプレイ接続がありません"));
    EXPECT_FALSE(
        logs.contains("Input", LogLevel::Info, "テキスト入力完了（キーボードイベント方式）"));
}

// No key ever goes out with a modifier the user holds: it waits for their release, and past the
// limit sends nothing, says why, and never reports the text as delivered. The limit is time on the
// clock, not a count of looks: where each look at the keyboard is slow, fewer looks fit in it.
TEST_F(TextInputTest, KeysWaitUntilTheUserLetsGoOfTheModifiers) {
    struct Case {
        TextInputManager::InputMethod method;
        int heldChecks;
        int lookCostMs;
        int expectedPolls;
        bool delivered;
    };
    // Held for 30 looks: 30 polls of 10 ms. Held for ever: 2 s of polls, then nothing is sent.
    // With 40 ms a look (two looks, the holder and the modifiers, per poll): 90 ms a poll, so the
    // 23rd poll ends at 2070 ms.
    const Case cases[] = {
        {TextInputManager::InputMethod::KeyboardEvents, 30, 0, 30, true},
        {TextInputManager::InputMethod::KeyboardEvents, -1, 0, 200, false},
        {TextInputManager::InputMethod::KeyboardEvents, -1, 40, 23, false},
        {TextInputManager::InputMethod::Clipboard, 30, 0, 30, true},
        {TextInputManager::InputMethod::Clipboard, -1, 0, 200, false},
        {TextInputManager::InputMethod::Clipboard, -1, 40, 23, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heldChecks << " checks, " << c.lookCostMs << " ms");
        fakes.log->clear();
        completions = 0;
        errors.clear();
        fakes.keys->modifierDownChecks = c.heldChecks;
        fakes.keys->lookCostMicroseconds = c.lookCostMs * 1000;
        manager->setInputMethod(c.method);
        manager->inputText(QStringLiteral("ab"));
        sched.advanceSeconds(0.05);
        settle();
        sched.advanceSeconds(0.1);
        const QStringList events = fakes.log->events();
        ASSERT_GE(events.size(), c.expectedPolls);
        EXPECT_EQ(events.mid(0, c.expectedPolls), QStringList(c.expectedPolls, "pause 10"));
        EXPECT_NE(events.value(c.expectedPolls), QStringLiteral("pause 10"));
        const QStringList expectedKeys = !c.delivered ? QStringList()
                                         : c.method == TextInputManager::InputMethod::Clipboard
                                             ? list({"ctrl+v down", "ctrl+v up"})
                                             : list({"type a", "type b"});
        EXPECT_EQ(fakes.log->keys(), expectedKeys);
        if (c.delivered) {
            EXPECT_EQ(completions, 1);
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_EQ(completions, 0);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::modifierHeldReason()));
        }
    }
    fakes.keys->modifierDownChecks = 0;
    fakes.keys->lookCostMicroseconds = 0;
    EXPECT_EQ(fakes.pasteboard->contents, QStringLiteral("ab")) << "kept for the user";
    const QStringList errorLines = logs.messages("Input", LogLevel::Error);
    EXPECT_EQ(errorLines.count("修飾キーが押されたままです（2000 ms 待機）"), 2);
    EXPECT_EQ(errorLines.count("修飾キーが押されたままです（2070 ms 待機）"), 2);
}

// A shortcut of ours still held (the hands-free chord that stopped the dictation, paste-last's)
// keeps the keyboard: its release is waited for, and the modifiers' wait only starts then, so a
// chord held 3 s and let go key by key delivers the text, with no key sent meanwhile.
TEST_F(TextInputTest, TheModifiersWaitStartsWhenOurShortcutLetsGoOfTheKeyboard) {
    for (const auto method : {TextInputManager::InputMethod::KeyboardEvents,
                              TextInputManager::InputMethod::Clipboard}) {
        fakes.log->clear();
        completions = 0;
        fakes.keys->shortcutHeldChecks = 300; // 3 s
        fakes.keys->modifierDownChecks = 150; // and 1.5 s more
        manager->setInputMethod(method);
        manager->inputText(QStringLiteral("a"));
        sched.advanceSeconds(0.05);
        settle();
        sched.advanceSeconds(0.1);
        const QStringList events = fakes.log->events();
        EXPECT_EQ(events.mid(0, 450), QStringList(450, "pause 10"));
        EXPECT_EQ(events.value(450), method == TextInputManager::InputMethod::Clipboard
                                         ? QStringLiteral("ctrl+v down")
                                         : QStringLiteral("type a"));
        EXPECT_EQ(completions, 1);
    }
    EXPECT_TRUE(errors.empty());

    // Held past 10 s: nothing is sent, and our own shortcut is named, not another program.
    fakes.log->clear();
    fakes.keys->shortcutHeldChecks = -1;
    manager->inputText(QStringLiteral("b"));
    sched.advanceSeconds(0.05);
    settle();
    EXPECT_EQ(fakes.log->keys(), QStringList());
    EXPECT_EQ(fakes.log->events().size(), 1000);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::shortcutHeldReason()));
    fakes.keys->shortcutHeldChecks = 0;
}

// Every key is cleared on its own: a modifier pressed or a grab taken in the middle of typing
// holds back the keys after it, and the rest follows once it is gone.
TEST_F(TextInputTest, AHoldInTheMiddleOfTypingHoldsBackTheRest) {
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    struct Case {
        const char* name;
        std::atomic<int> FakeKeySynthesizer::*counter;
        int checks;
        bool delivered;
    };
    const Case cases[] = {
        {"a modifier pressed meanwhile", &FakeKeySynthesizer::modifierDownChecks, 40, true},
        {"a menu opened meanwhile", &FakeKeySynthesizer::keyboardHeldChecks, 40, true},
        {"a menu left open", &FakeKeySynthesizer::keyboardHeldChecks, -1, false},
        {"a modifier kept down", &FakeKeySynthesizer::modifierDownChecks, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.log->clear();
        completions = 0;
        errors.clear();
        fakes.log->holdAt(QStringLiteral("type b"));
        manager->inputText(QStringLiteral("abcd"));
        ASSERT_TRUE(fakes.log->waitUntilHeld());
        (*fakes.keys).*(c.counter) = c.checks;
        fakes.log->release();
        settle();
        const QStringList keys = fakes.log->keys();
        const int polls = static_cast<int>(fakes.log->events().count("pause 10"));
        if (c.delivered) {
            EXPECT_EQ(keys, list({"type a", "type b", "type c", "type d"}));
            EXPECT_EQ(polls, c.checks);
            EXPECT_EQ(fakes.log->events().indexOf("type c"),
                      fakes.log->events().indexOf("type b") + 2 + c.checks);
            EXPECT_EQ(completions, 1);
        } else {
            EXPECT_EQ(keys, list({"type a", "type b"}));
            EXPECT_EQ(polls, 200);
            EXPECT_EQ(completions, 0);
            EXPECT_EQ(errors.size(), 1u);
        }
        ((*fakes.keys).*(c.counter)) = 0;
    }
}

// A grab taken just before a key reached the server took that key: it is sent again once the
// keyboard is free, so the field still gets every character once.
TEST_F(TextInputTest, AKeyTakenByAGrabOnItsWayIsSentAgain) {
    for (const auto method : {TextInputManager::InputMethod::KeyboardEvents,
                              TextInputManager::InputMethod::Clipboard}) {
        fakes.log->clear();
        completions = 0;
        fakes.keys->interceptions = 1;
        fakes.keys->keyboardHeldChecks = 0;
        manager->setInputMethod(method);
        manager->inputText(QStringLiteral("ab"));
        sched.advanceSeconds(0.05);
        settle();
        sched.advanceSeconds(0.1);
        EXPECT_EQ(fakes.log->keys(), method == TextInputManager::InputMethod::Clipboard
                                         ? list({"intercepted", "ctrl+v down", "ctrl+v up"})
                                         : list({"intercepted", "type a", "type b"}));
        EXPECT_EQ(completions, 1);
    }
    // One that takes every key is given up like a held keyboard.
    fakes.log->clear();
    fakes.keys->interceptions = -1;
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    manager->inputText(QStringLiteral("ab"));
    settle();
    fakes.keys->interceptions = 0;
    EXPECT_EQ(fakes.log->keys(), QStringList(10, "intercepted"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::keyboardHeldReason()));
}

// Keys lent to earlier characters without a key of their own come free a moment after the last
// key: a character that needs them waits, and past the limit is skipped and told.
TEST_F(TextInputTest, ACharacterWaitsForTheLentKeysToComeFree) {
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    fakes.keys->busyKeys = 30;
    manager->inputText(QStringLiteral("あ"));
    settle();
    EXPECT_EQ(fakes.log->events().mid(0, 31), QStringList(30, "pause 10") + list({"type あ"}));
    EXPECT_EQ(completions, 1);

    fakes.log->clear();
    fakes.keys->busyKeys = -1;
    manager->inputText(QStringLiteral("い"));
    settle();
    fakes.keys->busyKeys = 0;
    EXPECT_EQ(fakes.log->keys(), QStringList());
    EXPECT_EQ(fakes.log->events().size(), 300);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QuilloryError::inputFailed(TextInputPort::keysMissingReason()));
}

// The end of the program stops the keys at once, even in the middle of a text, and every wait.
TEST_F(TextInputTest, NoKeyGoesOutOnceTheEndHasBegun) {
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    fakes.log->holdAt(QStringLiteral("type b"));
    manager->inputText(QStringLiteral("abcd"));
    ASSERT_TRUE(fakes.log->waitUntilHeld());
    manager->stopInput();
    fakes.keys->keyboardHeldChecks = -1;
    manager->inputText(QStringLiteral("later"));
    fakes.log->release();
    settle();
    sched.advanceSeconds(1.0);
    fakes.keys->keyboardHeldChecks = 0;
    EXPECT_EQ(fakes.log->events(), list({"type a", "pause 5", "type b", "pause 5"}));
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(errors.empty()) << "nobody to tell any more";
    EXPECT_TRUE(logs.contains("Input", LogLevel::Info, "終了処理中のため、キーを送信しません"));
}

// A keyboard another client holds (a menu, a drag, a screen locker) would take the keys: the
// delivery waits for it, and past 2 s sends nothing and says why. The clipboard keeps the text.
// The keyboard is asked for before every key: asking takes nothing from anybody.
TEST_F(TextInputTest, AKeyboardHeldElsewhereIsWaitedForAndNeverTypedInto) {
    struct Case {
        TextInputManager::InputMethod method;
        int heldChecks;
        int lookCostMs;
        QStringList keys;
    };
    const auto byKeys = TextInputManager::InputMethod::KeyboardEvents;
    const auto byClipboard = TextInputManager::InputMethod::Clipboard;
    const Case cases[] = {
        {byKeys, 0, 0, list({"type a", "type b"})},
        {byKeys, 30, 0, list({"type a", "type b"})},
        {byKeys, -1, 0, {}},
        {byKeys, -1, 40, {}},
        {byClipboard, 30, 0, list({"ctrl+v down", "ctrl+v up"})},
        {byClipboard, -1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heldChecks << " checks, " << c.lookCostMs << " ms");
        fakes.log->clear();
        fakes.keys->keyboardLooks = 0;
        fakes.keys->keyboardHeldChecks = c.heldChecks;
        fakes.keys->lookCostMicroseconds = c.lookCostMs * 1000;
        completions = 0;
        errors.clear();
        manager->setInputMethod(c.method);
        manager->inputText(QStringLiteral("ab"));
        sched.advanceSeconds(0.05);
        settle();
        sched.advanceSeconds(0.1);
        settle();
        EXPECT_EQ(fakes.log->keys(), c.keys);
        // Polls of 10 ms until it is free, each after one look; then the keys, if any. Held for
        // ever: 2 s on the clock, 40 polls where each look takes 40 ms.
        const int polls = c.heldChecks >= 0 ? c.heldChecks : 2000 / (10 + c.lookCostMs);
        const QStringList events = fakes.log->events();
        EXPECT_EQ(events.mid(0, polls), QStringList(polls, QStringLiteral("pause 10")));
        if (c.keys.isEmpty())
            EXPECT_EQ(events.size(), polls);
        else
            EXPECT_EQ(events.value(polls), c.keys.first());
        const int keysSent = c.method == TextInputManager::InputMethod::Clipboard
                                 ? static_cast<int>(c.keys.size() / 2)
                                 : static_cast<int>(c.keys.size());
        EXPECT_EQ(fakes.keys->keyboardLooks.load(), polls + std::max(1, keysSent));
        if (c.heldChecks < 0) {
            EXPECT_EQ(completions, 0);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].localizedDescription(),
                      QStringLiteral("テキスト入力に失敗しました: "
                                     "キーボードが他のアプリケーションに占有されています"));
        } else {
            EXPECT_EQ(completions, 1);
            EXPECT_TRUE(errors.empty());
        }
    }
    fakes.keys->keyboardHeldChecks = 0;
    fakes.keys->lookCostMicroseconds = 0;
    EXPECT_EQ(fakes.pasteboard->contents, QStringLiteral("ab"));
    EXPECT_EQ(
        logs.messages("Input", LogLevel::Error)
            .count("キーボードが他のアプリケーションに占有されたままのため、キーを送信しません"
                   "（2000 ms 待機）"),
        3);
}

TEST_F(TextInputTest, DeliveriesAreTypedWholeInCallOrder) {
    manager->setInputMethod(TextInputManager::InputMethod::KeyboardEvents);
    fakes.log->holdAt(QStringLiteral("type b"));
    manager->inputText(QStringLiteral("abc"));
    ASSERT_TRUE(fakes.log->waitUntilHeld());
    // A paste-last while the first text is still being typed.
    manager->inputText(QStringLiteral("xyz"));
    manager->setInputMethod(TextInputManager::InputMethod::Clipboard);
    manager->inputText(QStringLiteral("P"));
    sched.advanceSeconds(0.05);
    fakes.log->release();
    settle();
    sched.advanceSeconds(0.1);
    EXPECT_EQ(fakes.log->keys(), list({"type a", "type b", "type c", "type x", "type y", "type z",
                                       "ctrl+v down", "ctrl+v up"}));
    EXPECT_EQ(completions, 3);
}

} // namespace

namespace {

// While a key waits for a shortcut of ours to be let go, the owner hears once a second that the
// delivery lives (its watchdog ends only a delivery that stopped moving); other waits are short
// enough to need no such word.
TEST(KeystrokeSender, AWaitForOurShortcutTellsThatTheDeliveryLives) {
    FakeTextInputPlatform fakes;
    int progress = 0;
    KeystrokeSender sender(fakes.platform(), [&] { ++progress; });
    KeystrokeSender::KeyGate gate{false};

    fakes.keys->shortcutHeldChecks = 350;
    EXPECT_EQ(sender.sendCharacter(QStringLiteral("a"), gate), KeystrokeSender::Outcome::Sent);
    EXPECT_EQ(progress, 3 + 1) << "three waited seconds, then the key";

    progress = 0;
    fakes.keys->keyboardHeldChecks = 150;
    EXPECT_EQ(sender.sendCharacter(QStringLiteral("b"), gate), KeystrokeSender::Outcome::Sent);
    EXPECT_EQ(progress, 1);

    // A streaming edit does not wait for it at all: the final text follows the release.
    KeystrokeSender::KeyGate edit{true};
    fakes.log->clear();
    fakes.keys->shortcutHeldChecks = -1;
    EXPECT_EQ(sender.sendCharacter(QStringLiteral("c"), edit), KeystrokeSender::Outcome::HeldBack);
    EXPECT_TRUE(fakes.log->events().isEmpty());
    EXPECT_TRUE(edit.blocked);
}

} // namespace
