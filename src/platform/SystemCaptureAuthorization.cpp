#include "platform/SystemCaptureAuthorization.h"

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

void CaptureAuthorization::setCurrent(std::shared_ptr<CaptureAuthorization> authorization) {
    std::lock_guard lock(currentMutex);
    currentOverride = std::move(authorization);
}

CaptureAuthorization::Status SystemCaptureAuthorization::microphoneStatus() {
    PulseConnection connection("Quillory", PulseConnection::Millis(1000));
    return connection.isConnected() ? Status::Authorized : Status::Denied;
}

CaptureAuthorization::Status SystemCaptureAuthorization::speechRecognitionStatus() {
    return StreamingRecognizer::provider()->hasAnyModel() ? Status::Authorized : Status::Denied;
}

} // namespace quillory
