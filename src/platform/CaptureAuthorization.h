#pragma once

#include <memory>

namespace quillory {

// Whether the program may record and recognise speech. Linux asks the user for neither: each is
// authorised when what it needs is there (the sound server for the microphone, an installed
// recognition model for speech recognition) and denied otherwise. Requests answer at once with
// that state. Tests install a fake to reach the other states.
class CaptureAuthorization {
public:
    // Unanswered: the check could not finish in time (a starved machine, a sound server that
    // hangs), which neither grants nor refuses.
    enum class Status { NotDetermined, Restricted, Denied, Authorized, Unanswered };

    // Whether a recording may go ahead: granted, or a check that went unanswered (the capture's
    // own start then tells whether the microphone can be used; logged).
    static bool allowsRecording(Status status);

    virtual ~CaptureAuthorization() = default;
    virtual Status microphoneStatus() = 0;
    virtual Status speechRecognitionStatus() = 0;
    // True when granted.
    virtual bool requestMicrophoneAccess() = 0;
    virtual bool requestSpeechRecognitionAccess() = 0;

    static std::shared_ptr<CaptureAuthorization> current();
    // Replaces the system one (tests); null restores it.
    static void setCurrent(std::shared_ptr<CaptureAuthorization> authorization);
};

} // namespace quillory
