#pragma once

#include "platform/PermissionAuthority.h"

namespace quillory {

// The Linux desktop has no permission prompts. Microphone and speech recognition are what the
// capture layer says (CaptureAuthorization: a reachable sound server, an installed recognition
// model); synthesising input in other applications ("accessibility") needs an X11 session that
// offers XTest and XInput2. Requests resolve at once to the current state. There are no settings
// panes to open.
class LinuxPermissionAuthority : public PermissionAuthority {
public:
    int microphoneAuthorizationStatus() override;
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;
    int speechRecognitionAuthorizationStatus() override;
    void requestSpeechRecognitionAuthorization(std::function<void(int status)> completion) override;
    bool isAccessibilityTrusted() override;
    bool openSettingsPane(const QUrl& url) override;
    bool hasSettingsPanes() const override { return false; }

    static bool canSynthesizeInput();
};

} // namespace quillory
