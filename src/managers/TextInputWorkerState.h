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

    // A keystroke went out: tells the owner, at most one report waiting at a time.
    void noteProgress();
    enum class FinalText {
        Typed,
        AlreadyThere, // it stood in the field already: no key was sent
        Blocked,      // another client held the keyboard: no key was sent
    };
    // Brings the field from what streaming typed to `finalText`.
    FinalText typeFinalText(const QString& finalText);
    // Reports the delivery done on the main thread, `delaySeconds` after the report is posted.
    void postCompletion(const QString& message, double delaySeconds = 0);
    // Reports on the main thread that the delivery sent nothing because another client kept the
    // keyboard (KeystrokeSender::KeyGate::blocked).
    void postKeyboardHeldFailure();
    // Reports how typing a final text went: done with `message` (marked unchanged when no key
    // was needed), or failed because the keyboard was held elsewhere.
    void reportFinalText(FinalText typed, const QString& message);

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
