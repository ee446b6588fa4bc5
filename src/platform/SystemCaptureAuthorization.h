#pragma once

#include "platform/CaptureAuthorization.h"

namespace quillory {

// Microphone: the PulseAudio server answers (unanswered when it is still connecting after a
// second). Speech recognition: a recognition model is installed.
class SystemCaptureAuthorization : public CaptureAuthorization {
public:
    Status microphoneStatus() override;
    Status speechRecognitionStatus() override;
    bool requestMicrophoneAccess() override { return microphoneStatus() == Status::Authorized; }
    bool requestSpeechRecognitionAccess() override {
        return speechRecognitionStatus() == Status::Authorized;
    }
};

} // namespace quillory
