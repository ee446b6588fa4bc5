#pragma once

#include "platform/PermissionAuthority.h"

namespace quillory {

// The Linux desktop has no permission prompts. Microphone access is granted when the sound server
// can be reached, speech recognition when the recogniser's model is installed, and input
// synthesis ("accessibility") in an X11 session that offers XTest and XInput2. Requests resolve at
// once to the current state. There are no settings panes to open.
class LinuxPermissionAuthority : public PermissionAuthority {
public:
    int microphoneAuthorizationStatus() override;
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;
    int speechRecognitionAuthorizationStatus() override;
    void requestSpeechRecognitionAuthorization(std::function<void(int status)> completion) override;
    bool isAccessibilityTrusted() override;
    void openSettingsPane(const QUrl& url) override;

    static bool isSoundServerReachable();
    static bool isSpeechModelInstalled();
    static bool canSynthesizeInput();
};

} // namespace quillory
