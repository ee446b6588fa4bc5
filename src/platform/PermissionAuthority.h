#pragma once

#include <QUrl>

#include <functional>

namespace quillory {

// Where the program's permissions come from. Statuses are raw numbers in the numbering of the two
// authorisation kinds below (note that they differ); PermissionManager maps them.
class PermissionAuthority {
public:
    struct MicrophoneAuthorization {
        static constexpr int notDetermined = 0;
        static constexpr int restricted = 1;
        static constexpr int denied = 2;
        static constexpr int authorized = 3;
    };
    struct SpeechAuthorization {
        static constexpr int notDetermined = 0;
        static constexpr int denied = 1;
        static constexpr int restricted = 2;
        static constexpr int authorized = 3;
    };

    virtual ~PermissionAuthority() = default;

    virtual int microphoneAuthorizationStatus() = 0;
    // Asks for microphone access; `completion` may run on any thread.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;
    virtual int speechRecognitionAuthorizationStatus() = 0;
    // Asks for speech recognition; `completion` (a SpeechAuthorization value) may run on any
    // thread.
    virtual void
    requestSpeechRecognitionAuthorization(std::function<void(int status)> completion) = 0;
    // Whether the program may synthesise input events in other applications.
    virtual bool isAccessibilityTrusted() = 0;
    // Shows the settings pane at `url`, where the system has one; false when nothing opened.
    virtual bool openSettingsPane(const QUrl& url) = 0;
    // Whether the desktop has settings panes where permissions are granted at all.
    virtual bool hasSettingsPanes() const = 0;

    // The desktop's authority (LinuxPermissionAuthority); tests may install another.
    static PermissionAuthority& system();
    // Installs `authority` (not owned) as system(); nullptr restores the real one.
    static void setSystem(PermissionAuthority* authority);
};

} // namespace quillory
