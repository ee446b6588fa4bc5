#include "managers/KeystrokeSender.h"

#include "common/Logger.h"
#include "common/TypingStop.h"
#include "managers/GraphemeText.h"

#include <optional>

namespace quillory {

namespace {

using Result = KeySynthesizer::Result;
using Holder = KeySynthesizer::KeyboardHolder;
using std::chrono::microseconds;

qint64 toMilliseconds(microseconds d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A grab that takes key after key although the keyboard reads as free each time would keep the
// delivery going round for ever.
constexpr int interceptionLimit = 10;

} // namespace

KeystrokeSender::KeystrokeSender(TextInputPlatform platform, std::function<void()> progress)
    : platform_(std::move(platform))
    , progress_(std::move(progress)) {}

bool KeystrokeSender::isStopped() const {
    return stopped_.load() || TypingStop::requested();
}

void KeystrokeSender::holdBack(KeyGate& gate, HeldBack reason, microseconds waited) {
    gate.blocked = true;
    gate.reason = reason;
    // Streaming gives up on an edit as a matter of course (push-to-talk still held): a later edit
    // or the final text types the rest.
    const LogLevel level = gate.givesUp ? LogLevel::Debug : LogLevel::Error;
    switch (reason) {
    case HeldBack::Ending:
        Logger::input().info("終了処理中のため、キーを送信しません");
        break;
    case HeldBack::ModifierHeld:
        Logger::input().log(level, "修飾キーが押されたままです（%ld ms 待機）",
                            toMilliseconds(waited));
        break;
    case HeldBack::KeyboardHeld:
        Logger::input().log(level,
                            "キーボードが他のアプリケーションに占有されたままのため、"
                            "キーを送信しません（%ld ms 待機）",
                            toMilliseconds(waited));
        break;
    case HeldBack::ShortcutHeld:
        Logger::input().log(level,
                            "ショートカットのキーが押されたままのため、キーを送信しません"
                            "（%ld ms 待機）",
                            toMilliseconds(waited));
        break;
    // Never a matter of course, streaming or not: the text in the field is not what was meant.
    case HeldBack::Disturbed:
        Logger::input().error("キーの送信中に修飾キー、キーボード配列またはロックが変わったため、"
                              "入力を中止しました");
        break;
    case HeldBack::FocusMoved:
        Logger::input().error("入力先のウィンドウからフォーカスが移ったため、残りを入力しません");
        break;
    // Whoever stopped it says why.
    case HeldBack::Stopped:
        Logger::input().info("入力の中止が求められたため、残りを入力しません");
        break;
    case HeldBack::UserTyped:
        Logger::input().error("入力中にキーボードのキーが押されたため、入力を中止しました");
        break;
    case HeldBack::TargetBehind:
        Logger::input().error(
            "入力先のウィンドウが送ったキーを読み取らないため、残りを入力しません");
        break;
    case HeldBack::None:
        break;
    }
}

bool KeystrokeSender::clearToSend(KeyGate& gate) {
    // What the last look found; the time until the next look is charged to it. Each wait counts
    // from its own start: the modifiers' from when the keyboard is free, since a shortcut of ours
    // still held hides their release from nobody but makes keys useless anyway.
    enum class Seen { Clear, OurShortcut, AnotherClient, Modifier };
    Seen seen = Seen::Clear;
    auto lastLook = platform_.now();
    auto lastReport = lastLook;
    microseconds shortcutWait{0};
    microseconds keyboardWait{0};
    microseconds modifierWait{0};
    while (true) {
        if (gate.blocked)
            return false;
        if (isStopped()) {
            holdBack(gate, HeldBack::Ending, {});
            return false;
        }
        if (halts_.load() > 0) {
            holdBack(gate, HeldBack::Stopped, {});
            return false;
        }
        const Holder holder = platform_.keys->keyboardHolder();
        const bool modifierDown = holder == Holder::Nobody && platform_.keys->isModifierDown();
        const auto looked = platform_.now();
        const auto since = std::chrono::duration_cast<microseconds>(looked - lastLook);
        lastLook = looked;
        switch (seen) {
        case Seen::OurShortcut:
            shortcutWait += since;
            break;
        case Seen::AnotherClient:
            keyboardWait += since;
            break;
        case Seen::Modifier:
            modifierWait += since;
            break;
        case Seen::Clear:
            break;
        }
        if (holder == Holder::OurShortcut) {
            if (gate.givesUp) {
                Logger::input().debug("ショートカットのキーが押されたままのため、"
                                      "ストリーミングの入力を後に回します");
                gate.blocked = true;
                gate.reason = HeldBack::KeyboardHeld;
                return false;
            }
            if (shortcutWait >= shortcutWaitLimit) {
                holdBack(gate, HeldBack::ShortcutHeld, shortcutWait);
                return false;
            }
            // Waiting for the user to let go of our own key is no hang.
            if (looked - lastReport >= waitReportInterval) {
                lastReport = looked;
                progress_();
            }
            seen = Seen::OurShortcut;
            modifierWait = {};
            platform_.pause(modifierPoll);
            continue;
        }
        if (holder == Holder::AnotherClient) {
            if (keyboardWait >= keyboardWaitLimit) {
                holdBack(gate, HeldBack::KeyboardHeld, keyboardWait);
                return false;
            }
            seen = Seen::AnotherClient;
            modifierWait = {};
            platform_.pause(modifierPoll);
            continue;
        }
        if (modifierDown) {
            if (modifierWait >= modifierWaitLimit) {
                holdBack(gate, HeldBack::ModifierHeld, modifierWait);
                return false;
            }
            seen = Seen::Modifier;
            platform_.pause(modifierPoll);
            continue;
        }
        if ((shortcutWait + keyboardWait).count() > 0)
            Logger::input().debug("キーボードの解放を待ちました（%ld ms）",
                                  toMilliseconds(shortcutWait + keyboardWait));
        if (modifierWait.count() > 0)
            Logger::input().debug("修飾キーの解放を待ちました（%ld ms）",
                                  toMilliseconds(modifierWait));
        return true;
    }
}

KeystrokeSender::Outcome KeystrokeSender::sendKey(KeyGate& gate,
                                                  const std::function<Result()>& send) {
    std::optional<std::chrono::steady_clock::time_point> busySince;
    std::optional<std::chrono::steady_clock::time_point> readSince;
    std::chrono::steady_clock::time_point lastReport{};
    std::optional<std::chrono::steady_clock::time_point> modifierSince;
    int interceptions = 0;
    while (clearToSend(gate)) {
        const Result result = send();
        if (result != Result::SourceUnavailable)
            sourceLossReported_ = false;
        switch (result) {
        case Result::Posted:
            progress_();
            return Outcome::Sent;
        case Result::Intercepted:
            // The grab's own events now tell the keyboard held: the next look waits for it.
            Logger::input().debug("キーが他のアプリケーションに渡ったため、キーボードの解放を"
                                  "待って送り直します");
            if (++interceptions >= interceptionLimit) {
                holdBack(gate, HeldBack::KeyboardHeld, {});
                return Outcome::HeldBack;
            }
            continue;
        case Result::ModifierDown: {
            // Pressed after the wait's last look: waited for as long as a modifier held before.
            if (!modifierSince)
                modifierSince = platform_.now();
            const auto waited =
                std::chrono::duration_cast<microseconds>(platform_.now() - *modifierSince);
            if (waited >= modifierWaitLimit) {
                holdBack(gate, HeldBack::ModifierHeld, waited);
                return Outcome::HeldBack;
            }
            platform_.pause(modifierPoll);
            continue;
        }
        case Result::Disturbed:
            // The key is out and may have typed something else: nothing after it is sent, and it
            // does not count as typed.
            holdBack(gate, HeldBack::Disturbed, {});
            return Outcome::HeldBack;
        case Result::FocusMoved:
            holdBack(gate, HeldBack::FocusMoved, {});
            return Outcome::HeldBack;
        case Result::Stopped:
            holdBack(gate, HeldBack::Ending, {});
            return Outcome::HeldBack;
        case Result::UserTyped:
            holdBack(gate, HeldBack::UserTyped, {});
            return Outcome::HeldBack;
        case Result::Busy:
            if (!busySince)
                busySince = platform_.now();
            if (platform_.now() - *busySince >= lentKeysWaitLimit) {
                Logger::input().error("キーダウンイベントの作成に失敗しました");
                ++gate.skipped;
                return Outcome::Skipped;
            }
            platform_.pause(modifierPoll);
            continue;
        case Result::AwaitingRead: {
            const auto now = platform_.now();
            if (!readSince) {
                readSince = now;
                lastReport = now;
            }
            // A window that says it goes on reading is no hang; only one that stops answering
            // (NotRead) is, or one that never catches up.
            if (now - *readSince >= readWaitLimit) {
                holdBack(gate, HeldBack::TargetBehind, {});
                return Outcome::HeldBack;
            }
            if (now - lastReport >= waitReportInterval) {
                lastReport = now;
                progress_();
            }
            platform_.pause(modifierPoll);
            continue;
        }
        case Result::NotRead:
            // Every character after this one would wait as long: the rest is kept back.
            holdBack(gate, HeldBack::TargetBehind, {});
            return Outcome::HeldBack;
        case Result::SourceUnavailable:
            // Every key after the display went away would say the same.
            if (!sourceLossReported_)
                Logger::input().error("キー送信用のディスプレイ接続がありません");
            sourceLossReported_ = true;
            ++gate.skipped;
            return Outcome::Skipped;
        case Result::KeyUnavailable:
            Logger::input().error("キーダウンイベントの作成に失敗しました");
            ++gate.skipped;
            return Outcome::Skipped;
        }
    }
    return Outcome::HeldBack;
}

KeystrokeSender::Outcome KeystrokeSender::sendCharacter(const QString& character, KeyGate& gate) {
    const Outcome outcome =
        sendKey(gate, [&] { return platform_.keys->typeCharacter(character, gate.target); });
    if (outcome == Outcome::Sent)
        platform_.pause(keyPause);
    return outcome;
}

qsizetype KeystrokeSender::sendBackspaces(qsizetype count, KeyGate& gate) {
    qsizetype sent = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // One that cannot be sent leaves its character standing, and so would the rest.
        if (sendKey(gate, [&] { return platform_.keys->pressBackspace(gate.target); }) !=
            Outcome::Sent)
            break;
        ++sent;
        platform_.pause(keyPause);
    }
    return sent;
}

KeystrokeSender::Outcome KeystrokeSender::sendPasteCommand(KeyGate& gate) {
    const auto chord = platform_.focusedWindow->current().isTerminal()
                           ? KeySynthesizer::Chord::TerminalPaste
                           : KeySynthesizer::Chord::Paste;
    const Outcome outcome =
        sendKey(gate, [&] { return platform_.keys->pressChord(chord, gate.target); });
    // A chord that met a change on its way is down all the same.
    const bool pressed =
        outcome == Outcome::Sent || (gate.blocked && gate.reason == HeldBack::Disturbed);
    if (!pressed)
        return outcome;
    platform_.pause(chordHold);
    platform_.keys->releaseChord(chord);
    return outcome;
}

QString KeystrokeSender::typeEdit(const QString& typed, const QString& target, KeyGate& gate) {
    const QStringList current = GraphemeText::characters(typed);
    const QStringList wanted = GraphemeText::characters(target);
    const qsizetype prefix = GraphemeText::commonPrefixLength(typed, target);
    const qsizetype toDelete = current.size() - prefix;
    if (toDelete > 0) {
        const qsizetype deleted = sendBackspaces(toDelete, gate);
        platform_.pause(keyPause);
        if (deleted < toDelete)
            return GraphemeText::joined(current, current.size() - deleted);
    }
    QString result = GraphemeText::joined(current, prefix);
    if (prefix < wanted.size())
        platform_.keys->prepareTyping(wanted.mid(prefix).join(QString()));
    for (qsizetype i = prefix; i < wanted.size(); ++i) {
        const Outcome outcome = sendCharacter(wanted[i], gate);
        if (outcome == Outcome::HeldBack)
            break;
        if (outcome == Outcome::Sent)
            result += wanted[i];
    }
    return result;
}

} // namespace quillory
