/*
 * Adapts the speech recogniser, the Escape-key monitor, the key synthesiser, a sound player,
 * active-window lookup and the system mute switch into the single desktop interface the recording
 * coordinator talks to. The recogniser and the monitor are borrowed by reference. The key
 * synthesiser, sound player and window lookup may be absent, and each method that needs one then
 * gives a neutral answer: false, nothing played, or no name.
 */
#include "app/DesktopBridge.h"

#include "managers/SpeechRecognizer.h"
#include "platform/ActiveWindowInfo.h"
#include "platform/EscapeKeyMonitor.h"
#include "platform/KeySynthesizer.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemMute.h"

namespace quillory {

DesktopBridge::DesktopBridge(SpeechRecognizer& recognizer, EscapeKeyMonitor& escape,
                             std::shared_ptr<KeySynthesizer> keys,
                             std::unique_ptr<SoundPlayer> sounds,
                             std::unique_ptr<ActiveWindowInfo> activeWindow)
    : recognizer_(recognizer)
    , escape_(escape)
    , keys_(std::move(keys))
    , sounds_(std::move(sounds))
    , activeWindow_(std::move(activeWindow)) {}

DesktopBridge::~DesktopBridge() = default;

bool DesktopBridge::isMicrophoneAuthorized() const {
    return recognizer_.mayRecordFromMicrophone();
}
bool DesktopBridge::isSpeechRecognitionAuthorized() const {
    return recognizer_.isSpeechAuthorized();
}
bool DesktopBridge::isAccessibilityTrusted() const {
    // Without a key synthesiser this reports untrusted instead of touching a null pointer.
    return keys_ && keys_->isTrusted();
}
void DesktopBridge::startEscapeMonitoring(std::function<void()> handler) {
    escape_.start(std::move(handler));
}
void DesktopBridge::stopEscapeMonitoring() {
    escape_.stop();
}
// Mute goes through static SystemMute functions, so no member is involved and every instance sees
// the same system setting.
bool DesktopBridge::isSystemMuted() const {
    return SystemMute::isSystemMuted();
}
void DesktopBridge::setSystemMuted(bool muted) {
    SystemMute::setSystemMuted(muted);
}
void DesktopBridge::playSound(const QString& name) {
    if (sounds_)
        sounds_->play(name);
}
// No window lookup means no name, the same answer as when the lookup finds none.
std::optional<QString> DesktopBridge::frontmostApplicationName() const {
    return activeWindow_ ? activeWindow_->frontmostApplicationName() : std::nullopt;
}

} // namespace quillory
