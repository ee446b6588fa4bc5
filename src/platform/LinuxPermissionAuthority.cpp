/*
 * Answers the program's permission questions on Linux by putting CaptureAuthorization's statuses
 * into PermissionAuthority's numbering and by probing the X server for input synthesis. Each
 * request asks the capture layer, then calls its completion at once on the calling thread with the
 * state it reads afterwards. Accessibility trust is the same probe as canSynthesizeInput, which
 * opens a connection of its own on every call.
 */
#include "platform/LinuxPermissionAuthority.h"

#include "platform/CaptureAuthorization.h"
#include "platform/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// Xlib's Status macro would rename CaptureAuthorization::Status.
#undef Status

namespace quillory {

namespace {

using Status = CaptureAuthorization::Status;

// Unanswered counts as NotDetermined, so a question nobody answered can still be asked again.
int microphoneValue(Status status) {
    switch (status) {
    case Status::NotDetermined:
    case Status::Unanswered:
        return PermissionAuthority::MicrophoneAuthorization::notDetermined;
    case Status::Restricted:
        return PermissionAuthority::MicrophoneAuthorization::restricted;
    case Status::Denied:
        return PermissionAuthority::MicrophoneAuthorization::denied;
    case Status::Authorized:
        return PermissionAuthority::MicrophoneAuthorization::authorized;
    }
    // Reached only when `status` holds a value outside the enum's named cases.
    return PermissionAuthority::MicrophoneAuthorization::notDetermined;
}

// The speech numbering swaps denied and restricted (denied is 1, restricted 2) relative to the
// microphone one, so the two mappings are not interchangeable.
int speechValue(Status status) {
    switch (status) {
    case Status::NotDetermined:
    case Status::Unanswered:
        return PermissionAuthority::SpeechAuthorization::notDetermined;
    case Status::Restricted:
        return PermissionAuthority::SpeechAuthorization::restricted;
    case Status::Denied:
        return PermissionAuthority::SpeechAuthorization::denied;
    case Status::Authorized:
        return PermissionAuthority::SpeechAuthorization::authorized;
    }
    return PermissionAuthority::SpeechAuthorization::notDetermined;
}

} // namespace

bool LinuxPermissionAuthority::canSynthesizeInput() {
    // A connection of ours: the server going away during the probe must not end the process.
    X11Connection connection;
    if (!connection.open())
        return false;
    Display* display = connection.display();
    int opcode = 0;
    int event = 0;
    int error = 0;
    bool available = XQueryExtension(display, "XTEST", &opcode, &event, &error) &&
                     XQueryExtension(display, "XInputExtension", &opcode, &event, &error);
    if (available) {
        // In goes the version asked for, out comes the server's; a server answering 2.1 fails the
        // check below.
        int major = 2;
        int minor = 2;
        available = XIQueryVersion(display, &major, &minor) == Success &&
                    (major > 2 || (major == 2 && minor >= 2));
    }
    return available;
}

int LinuxPermissionAuthority::microphoneAuthorizationStatus() {
    return microphoneValue(CaptureAuthorization::current()->microphoneStatus());
}

void LinuxPermissionAuthority::requestMicrophoneAccess(std::function<void(bool)> completion) {
    completion(CaptureAuthorization::current()->requestMicrophoneAccess());
}

int LinuxPermissionAuthority::speechRecognitionAuthorizationStatus() {
    return speechValue(CaptureAuthorization::current()->speechRecognitionStatus());
}

void LinuxPermissionAuthority::requestSpeechRecognitionAuthorization(
    std::function<void(int)> completion) {
    // The completion gets the status read after the request, not a result of the request itself.
    const auto authorization = CaptureAuthorization::current();
    authorization->requestSpeechRecognitionAccess();
    completion(speechValue(authorization->speechRecognitionStatus()));
}

bool LinuxPermissionAuthority::isAccessibilityTrusted() {
    return canSynthesizeInput();
}

bool LinuxPermissionAuthority::openSettingsPane(const QUrl&) {
    // The addresses name macOS settings panes; this desktop has nothing to open.
    return false;
}

} // namespace quillory
