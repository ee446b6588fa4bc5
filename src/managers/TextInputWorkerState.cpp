/*
 * Keeps the worker's typing state: a keystroke sender, the record of what has been typed, and the
 * window a streaming dictation types into along with why it broke. Streaming text flows through
 * streamingGate into streamEdit, which types from the record to the new text and latches a broken
 * stream so that later gates come back blocked. typeFinalText ends a dictation the same way, or
 * sends no key when the field already matches. Progress, completion and failure are all posted to
 * the main thread, and each post checks the owner there first.
 */
#include "managers/TextInputWorkerState.h"

#include "common/MainThread.h"
#include "coordinators/TextInputPort.h"
#include "managers/GraphemeText.h"

namespace quillory {

TextInputWorkerState::TextInputWorkerState(
    TextInputPlatform platform, QObject* owner, std::function<void()> reportProgress,
    std::function<void(const QString& message)> reportCompletion,
    std::function<void(const QuilloryError&)> reportFailure)
    : keys(std::move(platform), [this] { noteProgress(); })
    , owner_(owner)
    , reportProgress_(std::move(reportProgress))
    , reportCompletion_(std::move(reportCompletion))
    , reportFailure_(std::move(reportFailure)) {}

void TextInputWorkerState::noteProgress() {
    // exchange returns the old flag, so while a report is still queued later keystrokes fold into
    // it: 200 keys sent before the main thread runs give one report.
    if (progressPending_.exchange(true))
        return;
    // While the owner lives, so does this state (the owner holds it until it is destroyed).
    MainThread::post([this, owner = owner_] {
        if (!owner)
            return;
        // Cleared before reporting, so a keystroke from here on posts a fresh report.
        progressPending_ = false;
        reportProgress_();
    });
}

void TextInputWorkerState::beginStream(KeySynthesizer::Target target) {
    streamTarget = target;
    // A new stream starts unbroken, even when the previous dictation broke.
    streamBroken.reset();
}

void TextInputWorkerState::streamEdit(const QString& text, KeystrokeSender::KeyGate& gate) {
    // A blocked gate leaves both the field and the record untouched.
    if (gate.blocked)
        return;
    // The record becomes what typeEdit returns, so the next edit starts from it.
    texts.setRecord(keys.typeEdit(texts.record(), text, gate));
    keys.platform().keys->finishTyping();
    using HeldBack = KeystrokeSender::HeldBack;
    // Only these three reasons latch streamBroken; a gate blocked for any other reason stops this
    // edit alone, and the next streamingGate starts open.
    if (gate.blocked && (gate.reason == HeldBack::Disturbed ||
                         gate.reason == HeldBack::FocusMoved || gate.reason == HeldBack::UserTyped))
        streamBroken = gate.reason;
}

KeystrokeSender::KeyGate TextInputWorkerState::streamingGate(bool givesUp) const {
    KeystrokeSender::KeyGate gate{givesUp, streamTarget};
    if (streamBroken) {
        gate.blocked = true;
        gate.reason = *streamBroken;
    }
    return gate;
}

TextInputWorkerState::FinalText TextInputWorkerState::typeFinalText(const QString& finalText) {
    FinalText typed;
    // The final text is typed through a gate made with givesUp false.
    typed.gate = streamingGate(false);
    if (typed.gate.blocked)
        return typed;
    // A field that already holds the final text needs no keys; the report then marks the message
    // unchanged.
    if (GraphemeText::sameText(finalText, texts.record())) {
        typed.alreadyThere = true;
        return typed;
    }
    streamEdit(finalText, typed.gate);
    return typed;
}

void TextInputWorkerState::reportFinalText(const FinalText& typed, const QString& message) {
    reportDelivery(typed.gate,
                   typed.alreadyThere ? message + QStringLiteral("（変更なし）") : message);
}

void TextInputWorkerState::reportDelivery(const KeystrokeSender::KeyGate& gate,
                                          const QString& message, double delaySeconds) {
    using HeldBack = KeystrokeSender::HeldBack;
    // A blocked gate always ends here: each reason maps to one failure, except Ending, which
    // reports nothing.
    if (gate.blocked) {
        switch (gate.reason) {
        case HeldBack::ModifierHeld:
            postFailure(TextInputPort::modifierHeldReason());
            return;
        case HeldBack::ShortcutHeld:
            postFailure(TextInputPort::shortcutHeldReason());
            return;
        case HeldBack::Disturbed:
            postFailure(TextInputPort::disturbedReason());
            return;
        case HeldBack::FocusMoved:
            postFailure(TextInputPort::focusMovedReason());
            return;
        case HeldBack::Stopped:
            postFailure(TextInputPort::stoppedReason());
            return;
        case HeldBack::UserTyped:
            postFailure(TextInputPort::userTypedReason());
            return;
        case HeldBack::TargetBehind:
            postFailure(TextInputPort::targetBehindReason());
            return;
        case HeldBack::Ending:
            // Nobody is told any more; the text is in the history.
            return;
        case HeldBack::KeyboardHeld:
        // A gate blocked with reason None is reported as keyboard held.
        case HeldBack::None:
            postFailure(TextInputPort::keyboardHeldReason());
            return;
        }
    }
    // Even when the gate was not blocked, any key it skipped turns the delivery into a failure.
    if (gate.skipped > 0) {
        postFailure(TextInputPort::keysMissingReason());
        return;
    }
    postCompletion(message, delaySeconds);
}

void TextInputWorkerState::postFailure(const QString& reason) {
    MainThread::post([this, owner = owner_, reason] {
        if (owner)
            reportFailure_(QuilloryError::inputFailed(reason));
    });
}

void TextInputWorkerState::postCompletion(const QString& message, double delaySeconds) {
    if (delaySeconds <= 0) {
        MainThread::post([this, owner = owner_, message] {
            if (owner)
                reportCompletion_(message);
        });
        return;
    }
    MainThread::post([this, owner = owner_, message, delaySeconds] {
        // The owner is checked once when the post runs and again when the delay ends, since it may
        // go away in between.
        if (!owner)
            return;
        MainThread::after(delaySeconds, owner, [this, owner, message] {
            if (owner)
                reportCompletion_(message);
        });
    });
}

} // namespace quillory
