#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quillory {

// What the recording coordinator uses of the desktop around it: permissions, the Escape key,
// the system output mute, event sounds and the frontmost application.
class DesktopPort {
public:
    virtual ~DesktopPort() = default;

    // False when the microphone is refused; a check that went unanswered does not refuse it (the
    // recording's own start then tells).
    virtual bool isMicrophoneAuthorized() const = 0;
    virtual bool isSpeechRecognitionAuthorized() const = 0;
    virtual bool isAccessibilityTrusted() const = 0;

    // Replaces any earlier monitoring; `handler` may run on any thread.
    virtual void startEscapeMonitoring(std::function<void()> handler) = 0;
    virtual void stopEscapeMonitoring() = 0;

    virtual bool isSystemMuted() const = 0;
    virtual void setSystemMuted(bool muted) = 0;

    // Plays a named system sound ("Purr", "Bottle", "Funk"); a name that does not resolve plays
    // nothing.
    virtual void playSound(const QString& name) = 0;

    // The name of the application whose window is active, if any.
    virtual std::optional<QString> frontmostApplicationName() const = 0;
};

} // namespace quillory
