/*
 * Declares the bridge from the platform layers to the coordinator's desktop port,
 * forward-declaring every platform type so includers need not see those headers.
 */
#pragma once

#include "coordinators/DesktopPort.h"

#include <memory>

namespace quillory {

class ActiveWindowInfo;
class EscapeKeyMonitor;
class KeySynthesizer;
class SoundPlayer;
class SpeechRecognizer;

// The desktop as the recording coordinator sees it, made of the platform layers.
class DesktopBridge : public DesktopPort {
public:
    DesktopBridge(SpeechRecognizer& recognizer, EscapeKeyMonitor& escape,
                  std::shared_ptr<KeySynthesizer> keys, std::unique_ptr<SoundPlayer> sounds,
                  std::unique_ptr<ActiveWindowInfo> activeWindow);
    // Defined out of line because SoundPlayer and ActiveWindowInfo are incomplete here, and the
    // unique_ptr members need complete types to be destroyed.
    ~DesktopBridge() override;

    bool isMicrophoneAuthorized() const override;
    bool isSpeechRecognitionAuthorized() const override;
    bool isAccessibilityTrusted() const override;
    void startEscapeMonitoring(std::function<void()> handler) override;
    void stopEscapeMonitoring() override;
    bool isSystemMuted() const override;
    void setSystemMuted(bool muted) override;
    void playSound(const QString& name) override;
    std::optional<QString> frontmostApplicationName() const override;

private:
    // Borrowed: the recogniser and the monitor must outlive the bridge.
    SpeechRecognizer& recognizer_;
    EscapeKeyMonitor& escape_;
    // Held jointly with its other owners; may be null, as may the two owned parts below.
    std::shared_ptr<KeySynthesizer> keys_;
    std::unique_ptr<SoundPlayer> sounds_;
    std::unique_ptr<ActiveWindowInfo> activeWindow_;
};

} // namespace quillory
