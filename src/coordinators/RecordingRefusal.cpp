/*
 * Turns a recogniser's error into the short pill reason for a refused recording start, or none
 * when the error is not such a refusal; the two reasons are fixed strings shared with the pill.
 */
#include "coordinators/RecordingRefusal.h"

#include "platform/AudioCapture.h"

namespace quillory {

const QString RecordingRefusal::microphoneUnavailable = QStringLiteral("マイク使用不可");
const QString RecordingRefusal::noRecognitionModel = QStringLiteral("認識モデルなし");

std::optional<QString> RecordingRefusal::of(const AnyError& error) {
    if (const SystemError* platform = error.systemError()) {
        // The capture's errors: it could not start (a failure while it ran is told apart).
        if (platform->domain == QLatin1String(AudioCapture::errorDomain))
            return microphoneUnavailable;
        return std::nullopt;
    }
    // Any error that is not a system error is read as the program's own error.
    const QuilloryError& own = *error.quilloryError();
    switch (own.kind()) {
    case QuilloryError::Kind::InvalidAudioFormat:
        return microphoneUnavailable;
    // Only the microphone and speech recognition permissions map to a reason; any other denied
    // permission gives none.
    case QuilloryError::Kind::PermissionDenied:
        if (own.permission() == QuilloryError::Permission::Microphone)
            return microphoneUnavailable;
        if (own.permission() == QuilloryError::Permission::SpeechRecognition)
            return noRecognitionModel;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace quillory
