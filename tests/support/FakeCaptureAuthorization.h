#pragma once

#include "platform/CaptureAuthorization.h"

namespace quillory {

// Authorisation states set by the test; a request of a not-determined state answers
// `grantOnRequest` and then holds that answer, as a user's choice would.
class FakeCaptureAuthorization : public CaptureAuthorization {
public:
    Status microphone = Status::Authorized;
    Status speech = Status::Authorized;
    bool grantOnRequest = true;
    int requests = 0;

    Status microphoneStatus() override { return microphone; }
    Status speechRecognitionStatus() override { return speech; }
    bool requestMicrophoneAccess() override { return request(microphone); }
    bool requestSpeechRecognitionAccess() override { return request(speech); }

private:
    bool request(Status& status) {
        ++requests;
        if (status == Status::NotDetermined)
            status = grantOnRequest ? Status::Authorized : Status::Denied;
        return status == Status::Authorized;
    }
};

} // namespace quillory
