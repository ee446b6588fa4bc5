#pragma once

#include "common/Published.h"
#include "managers/PermissionStatus.h"
#include "managers/PermissionType.h"
#include "platform/PermissionAuthority.h"
#include "ports/AccessibilityPermissionPort.h"

#include <functional>
#include <memory>

namespace quillory {

// Reads the program's three permissions, publishes them for the user interface, asks for the
// microphone and speech-recognition permissions, and opens their settings panes. The statuses are
// read when the manager is created and change afterwards only through the requests.
// Main thread only; request completions run on the main thread, possibly before the call returns.
// The general and shortcuts pages reach it as their accessibility port.
class PermissionManager : public AccessibilityPermissionPort {
public:
    using Completion = std::function<void(bool granted)>;

    explicit PermissionManager(PermissionAuthority& authority = PermissionAuthority::system());
    PermissionManager(const PermissionManager&) = delete;
    PermissionManager& operator=(const PermissionManager&) = delete;

    Published<PermissionStatus> microphoneStatus{PermissionStatus::NotDetermined};
    Published<PermissionStatus> speechRecognitionStatus{PermissionStatus::NotDetermined};
    Published<PermissionStatus> accessibilityStatus{PermissionStatus::NotDetermined};

    void requestMicrophonePermission(Completion completion);
    void requestSpeechRecognitionPermission(Completion completion);
    // Speech recognition first; the microphone only when that was granted. True when both are.
    void requestAllSpeechPermissions(Completion completion);
    void openSecurityPreferences(PermissionType type);

    // The answer needs a connection to the display, so it is found on a worker thread; only the
    // accessibility state is read (not the microphone's, which would wait for the sound server),
    // and the published statuses stay as they are.
    void checkAccessibility(std::function<void(bool granted)> done) override;
    bool canOpenAccessibilityPreferences() const override;
    void openAccessibilityPreferences() override;

    static PermissionStatus microphoneStatusFor(int authorization);
    static PermissionStatus speechRecognitionStatusFor(int authorization);

private:
    void refreshMicrophoneStatus();
    void refreshSpeechRecognitionStatus();
    void refreshAccessibilityStatus();

    PermissionAuthority& authority_;
    std::shared_ptr<PermissionManager*> self_;
};

} // namespace quillory
