#pragma once

#include "common/QuilloryError.h"
#include "managers/KeystrokeSender.h"
#include "managers/TextInputPlatform.h"
#include "managers/TypedTextRecord.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace quillory {

// Everything the text input worker touches: the keystroke sender, the streaming flags and the
// record of what was typed. The manager owns it; blocks on the worker hold it weakly, so a block
// still queued when the manager goes away does nothing. Its reports reach the manager on the
// main thread, and are dropped once the owner is gone.
class TextInputWorkerState {
public:
    TextInputWorkerState(TextInputPlatform platform, QObject* owner,
                         std::function<void()> reportProgress,
                         std::function<void(const QString& message)> reportCompletion,
                         std::function<void(const QuilloryError&)> reportFailure);

    KeystrokeSender keys;

    // Written on the main thread, read by the worker when a block runs.
    std::atomic<bool> streaming{false};
    std::atomic<bool> llmStreaming{false};

    TypedTextRecord texts;

    // Worker only. The window streaming types into, taken when the streaming began; and, once a
    // key of it may have gone wrong or elsewhere, why: the field then no longer holds what the
    // record says, so nothing more of this dictation is typed live, and its final text is told
    // as kept back.
    KeySynthesizer::Target streamTarget = KeySynthesizer::anywhere;
    std::optional<KeystrokeSender::HeldBack> streamBroken;
    // A streaming edit of the record began (a new dictation, or a rewrite without live text).
    void beginStream(KeySynthesizer::Target target);
    // A gate for the next streaming edit; blocked already when the streaming broke.
    KeystrokeSender::KeyGate streamingGate(bool givesUp) const;
    // Brings the field from the record to `text` through `gate` (one of streamingGate()'s; nothing
    // when it is blocked), gives back what the typing borrowed, and notes a key gone astray.
    void streamEdit(const QString& text, KeystrokeSender::KeyGate& gate);

    // A keystroke went out: tells the owner, at most one report waiting at a time.
    void noteProgress();
    struct FinalText {
        // It stood in the field already: no key was sent.
        bool alreadyThere = false;
        KeystrokeSender::KeyGate gate{false};
    };
    // Brings the field from what streaming typed to `finalText`.
    FinalText typeFinalText(const QString& finalText);
    // Reports the delivery done on the main thread, `delaySeconds` after the report is posted.
    void postCompletion(const QString& message, double delaySeconds = 0);
    // Reports on the main thread that the delivery failed for `reason` (one of TextInputPort's).
    void postFailure(const QString& reason);
    // Reports how a delivery through `gate` went: failed when it stopped early (the reason the
    // gate gives) or when a key could not be made at all; done with `message` otherwise.
    void reportDelivery(const KeystrokeSender::KeyGate& gate, const QString& message,
                        double delaySeconds = 0);
    // The same for a final text, whose message is marked unchanged when no key was needed.
    void reportFinalText(const FinalText& typed, const QString& message);

private:
    QPointer<QObject> owner_;
    std::function<void()> reportProgress_;
    std::function<void(const QString&)> reportCompletion_;
    std::function<void(const QuilloryError&)> reportFailure_;
    // At most one progress report waits for the main thread at a time: a long text would
    // otherwise post one per character.
    std::atomic<bool> progressPending_{false};
};

} // namespace quillory
