/*
 * Results, errors and the audio-taken signal are queued with MainThread::post, and a cancel is
 * checked when the queued call runs, not when it is queued.
 */
#include "support/FakeStreamingRecognizer.h"

#include "common/MainThread.h"

#include <QStringList>

#include <utility>

namespace quillory {

void FakeRecognitionTask::post(std::optional<SpeechRecognitionResult> result,
                               std::optional<SystemError> error) {
    // Capturing self keeps the task alive until the posted call runs.
    auto self = shared_from_this();
    MainThread::post([self, result = std::move(result), error = std::move(error)] {
        if (!self->cancelled_ && self->handler_)
            self->handler_(result, error);
    });
}

void FakeRecognitionTask::takeAllAudio() {
    audioTaken_ = true;
    if (!takenHandler_)
        return;
    auto self = shared_from_this();
    // Exchanging empties takenHandler_, so each registered handler is posted at most once.
    MainThread::post([self, handler = std::exchange(takenHandler_, {})] {
        if (!self->cancelled_)
            handler();
    });
}

void FakeStreamingRecognizer::setAvailable(bool available) {
    available_ = available;
    // The handler is copied now, so one set after this call does not get this change.
    auto handler = availabilityHandler_;
    MainThread::post([handler, available] {
        if (handler)
            handler(available);
    });
}

std::shared_ptr<StreamingRecognizer>
FakeStreamingRecognizerProvider::create(const QString& locale) {
    // Every request is logged, even for a locale that yields nullptr.
    requested.append(locale);
    if (!supportedLocales.contains(locale))
        return nullptr;
    created.push_back(std::make_shared<FakeStreamingRecognizer>(locale));
    return created.back();
}

std::shared_ptr<StreamingRecognizer> FakeStreamingRecognizerProvider::createDefault() {
    requested.append(QStringLiteral("<default>"));
    if (defaultLocale.isEmpty())
        return nullptr;
    created.push_back(std::make_shared<FakeStreamingRecognizer>(defaultLocale));
    return created.back();
}

} // namespace quillory
