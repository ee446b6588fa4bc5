/*
 * Supplies the capture authorisation in effect: one set through setCurrent, or else a new
 * SystemCaptureAuthorization on each call. The system one reports the microphone as authorised
 * when a PulseAudio connection succeeds within one second. It reports speech recognition as
 * authorised when the current recogniser provider has any model.
 */
#include "platform/SystemCaptureAuthorization.h"

#include "common/Logger.h"
#include "platform/PulseConnection.h"
#include "platform/StreamingRecognizer.h"

#include <mutex>

namespace quillory {

namespace {
std::mutex currentMutex;
std::shared_ptr<CaptureAuthorization> currentOverride;
} // namespace

std::shared_ptr<CaptureAuthorization> CaptureAuthorization::current() {
    std::lock_guard lock(currentMutex);
    if (currentOverride)
        return currentOverride;
    return std::make_shared<SystemCaptureAuthorization>();
}

bool CaptureAuthorization::allowsRecording(Status status) {
    if (status == Status::Unanswered)
        Logger::permission().error(
            QStringLiteral("マイクの確認に時間内の応答がないため、録音の開始で確かめます"));
    // Unanswered still lets recording start, so the real check happens when capture opens. Denied
    // refuses it.
    return status == Status::Authorized || status == Status::Unanswered;
}

void CaptureAuthorization::setCurrent(std::shared_ptr<CaptureAuthorization> authorization) {
    std::lock_guard lock(currentMutex);
    currentOverride = std::move(authorization);
}

CaptureAuthorization::Status SystemCaptureAuthorization::microphoneStatus() {
    PulseConnection connection("Quillory", PulseConnection::Millis(1000));
    if (connection.isConnected())
        return Status::Authorized;
    // A connection that fails without timing out counts as Denied rather than Unanswered.
    return connection.timedOut() ? Status::Unanswered : Status::Denied;
}

CaptureAuthorization::Status SystemCaptureAuthorization::speechRecognitionStatus() {
    return StreamingRecognizer::provider()->hasAnyModel() ? Status::Authorized : Status::Denied;
}

} // namespace quillory
