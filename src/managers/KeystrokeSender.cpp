#include "managers/KeystrokeSender.h"

#include "common/Logger.h"
#include "managers/GraphemeText.h"

namespace quillory {

namespace {

qint64 toMilliseconds(std::chrono::microseconds d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

} // namespace

KeystrokeSender::KeystrokeSender(TextInputPlatform platform, std::function<void()> keySent)
    : platform_(std::move(platform))
    , keySent_(std::move(keySent)) {}

bool KeystrokeSender::clearToSend(KeyGate& gate) {
    return !gate.blocked && waitForModifiers(gate) && waitForKeyboard(gate);
}

bool KeystrokeSender::waitForModifiers(KeyGate& gate) {
    if (gate.expired)
        return !gate.givesUp;
    bool waitedNow = false;
    while (platform_.keys->isModifierDown()) {
        if (gate.waited >= modifierWaitLimit) {
            gate.expired = true;
            // Expected for streaming while a push-to-talk modifier is held.
            Logger::input().log(gate.givesUp ? LogLevel::Debug : LogLevel::Error,
                                "修飾キーが押されたままです（%ld ms 待機）",
                                toMilliseconds(gate.waited));
            return !gate.givesUp;
        }
        platform_.pause(modifierPoll);
        gate.waited += modifierPoll;
        waitedNow = true;
    }
    if (waitedNow)
        Logger::input().debug("修飾キーの解放を待ちました（%ld ms）", toMilliseconds(gate.waited));
    return true;
}

bool KeystrokeSender::waitForKeyboard(KeyGate& gate) {
    if (gate.keyboardFree)
        return true;
    while (platform_.keys->isKeyboardHeldElsewhere()) {
        if (gate.keyboardWaited >= keyboardWaitLimit) {
            gate.blocked = true;
            // Streaming meets our own push-to-talk key still held; a later edit types the rest.
            Logger::input().log(gate.givesUp ? LogLevel::Debug : LogLevel::Error,
                                "キーボードが他のアプリケーションに占有されたままのため、"
                                "キーを送信しません（%ld ms 待機）",
                                toMilliseconds(gate.keyboardWaited));
            return false;
        }
        platform_.pause(modifierPoll);
        gate.keyboardWaited += modifierPoll;
    }
    if (gate.keyboardWaited.count() > 0)
        Logger::input().debug("キーボードの解放を待ちました（%ld ms）",
                              toMilliseconds(gate.keyboardWaited));
    gate.keyboardFree = true;
    return true;
}

KeystrokeSender::Outcome KeystrokeSender::sendCharacter(const QString& character, KeyGate& gate) {
    if (!clearToSend(gate))
        return Outcome::HeldBack;
    switch (platform_.keys->typeCharacter(character)) {
    case KeySynthesizer::Result::Posted:
        keySent_();
        platform_.pause(keyPause);
        return Outcome::Sent;
    case KeySynthesizer::Result::SourceUnavailable:
        Logger::input().error("キー送信用のディスプレイ接続がありません");
        return Outcome::Skipped;
    case KeySynthesizer::Result::KeyUnavailable:
        Logger::input().error("キーダウンイベントの作成に失敗しました");
        return Outcome::Skipped;
    }
    return Outcome::Skipped;
}

qsizetype KeystrokeSender::sendBackspaces(qsizetype count, KeyGate& gate) {
    qsizetype sent = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (!clearToSend(gate))
            break;
        const auto result = platform_.keys->pressBackspace();
        if (result == KeySynthesizer::Result::SourceUnavailable) {
            Logger::input().error("キー送信用のディスプレイ接続がありません");
            break;
        }
        if (result != KeySynthesizer::Result::Posted)
            continue;
        ++sent;
        keySent_();
        platform_.pause(keyPause);
    }
    return sent;
}

bool KeystrokeSender::sendPasteCommand(KeyGate& gate) {
    // A modifier still held after the wait does not stop the paste; a keyboard held elsewhere
    // does.
    if (!clearToSend(gate))
        return false;
    const auto chord = platform_.focusedWindow->current().isTerminal()
                           ? KeySynthesizer::Chord::TerminalPaste
                           : KeySynthesizer::Chord::Paste;
    switch (platform_.keys->pressChord(chord)) {
    case KeySynthesizer::Result::Posted:
        break;
    case KeySynthesizer::Result::SourceUnavailable:
        Logger::input().error("キー送信用のディスプレイ接続がありません");
        return false;
    case KeySynthesizer::Result::KeyUnavailable:
        Logger::input().error("キーダウンイベントの作成に失敗しました");
        return false;
    }
    platform_.pause(chordHold);
    platform_.keys->releaseChord(chord);
    keySent_();
    return true;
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
