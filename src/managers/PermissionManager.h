#pragma once

#include "managers/PermissionStatus.h"
#include "managers/PermissionType.h"
#include "platform/PermissionAuthority.h"
#include "ports/AccessibilityPermissionPort.h"

#include <QObject>

#include <functional>
#include <memory>

namespace quillory {

// Reads the program's three permissions, signals them for the user interface, asks for the
// microphone and speech-recognition permissions, and opens their settings panes. The statuses are
// read when the manager is created and change afterwards only through the requests.
// Main thread only; request completions run on the main thread, possibly before the call returns.
// The general and shortcuts pages reach it as their accessibility port. Every assignment of a
// status is signalled, also one that leaves it as it was.
class PermissionManager : public QObject, public AccessibilityPermissionPort {
    Q_OBJECT
    Q_PROPERTY(
        PermissionStatus microphoneStatus READ microphoneStatus NOTIFY microphoneStatusChanged)
    Q_PROPERTY(PermissionStatus speechRecognitionStatus READ speechRecognitionStatus NOTIFY
                   speechRecognitionStatusChanged)
    Q_PROPERTY(PermissionStatus accessibilityStatus READ accessibilityStatus NOTIFY
                   accessibilityStatusChanged)

public:
    using Completion = std::function<void(bool granted)>;

    explicit PermissionManager(PermissionAuthority& authority = PermissionAuthority::system(),
                               QObject* parent = nullptr);

    PermissionStatus microphoneStatus() const { return microphoneStatus_; }
    PermissionStatus speechRecognitionStatus() const { return speechRecognitionStatus_; }
    PermissionStatus accessibilityStatus() const { return accessibilityStatus_; }

    void requestMicrophonePermission(Completion completion);
    void requestSpeechRecognitionPermission(Completion completion);
    // Speech recognition first; the microphone only when that was granted. True when both are.
    void requestAllSpeechPermissions(Completion completion);
    void openSecurityPreferences(PermissionType type);

    // The answer needs a connection to the display, so it is found on a worker thread; only the
    // accessibility state is read (not the microphone's, which would wait for the sound server),
    // and the statuses above stay as they are.
    void checkAccessibility(std::function<void(bool granted)> done) override;
    bool canOpenAccessibilityPreferences() const override;
    void openAccessibilityPreferences() override;

    static PermissionStatus microphoneStatusFor(int authorization);
    static PermissionStatus speechRecognitionStatusFor(int authorization);

signals:
    void microphoneStatusChanged(PermissionStatus status);
    void speechRecognitionStatusChanged(PermissionStatus status);
    void accessibilityStatusChanged(PermissionStatus status);

private:
    void setMicrophoneStatus(PermissionStatus status);
    void setSpeechRecognitionStatus(PermissionStatus status);
    void setAccessibilityStatus(PermissionStatus status);
    void refreshMicrophoneStatus();
    void refreshSpeechRecognitionStatus();
    void refreshAccessibilityStatus();

    PermissionAuthority& authority_;
    PermissionStatus microphoneStatus_ = PermissionStatus::NotDetermined;
    PermissionStatus speechRecognitionStatus_ = PermissionStatus::NotDetermined;
    PermissionStatus accessibilityStatus_ = PermissionStatus::NotDetermined;
    std::shared_ptr<PermissionManager*> self_;
};

} // namespace quillory
