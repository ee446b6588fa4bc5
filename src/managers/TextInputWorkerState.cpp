#include "managers/TextInputWorkerState.h"

#include "common/MainThread.h"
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
    if (progressPending_.exchange(true))
        return;
    // While the owner lives, so does this state (the owner holds it until it is destroyed).
    MainThread::post([this, owner = owner_] {
        if (!owner)
            return;
        progressPending_ = false;
        reportProgress_();
    });
}

TextInputWorkerState::FinalText TextInputWorkerState::typeFinalText(const QString& finalText) {
    if (GraphemeText::sameText(finalText, texts.record()))
        return FinalText::AlreadyThere;
    KeystrokeSender::KeyGate gate{false};
    texts.setRecord(keys.typeEdit(texts.record(), finalText, gate));
    keys.platform().keys->finishTyping();
    return gate.blocked ? FinalText::Blocked : FinalText::Typed;
}

void TextInputWorkerState::reportFinalText(FinalText typed, const QString& message) {
    if (typed == FinalText::Blocked)
        postKeyboardHeldFailure();
    else
        postCompletion(typed == FinalText::Typed ? message
                                                 : message + QStringLiteral("（変更なし）"));
}

void TextInputWorkerState::postKeyboardHeldFailure() {
    MainThread::post([this, owner = owner_] {
        if (owner)
            reportFailure_(QuilloryError::inputFailed(
                QStringLiteral("キーボードが他のアプリケーションに占有されています")));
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
        if (!owner)
            return;
        MainThread::after(delaySeconds, owner, [this, owner, message] {
            if (owner)
                reportCompletion_(message);
        });
    });
}

} // namespace quillory
