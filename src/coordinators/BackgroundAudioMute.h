#pragma once

namespace quillory {

class DesktopPort;

// Mutes the system output while a recording runs. Only a mute this program made is undone, so
// that a mute of the user's own stays and ours never outlives the recording.
class BackgroundAudioMute {
public:
    explicit BackgroundAudioMute(DesktopPort& desktop);

    // Mutes the output unless it is muted already.
    void mute();
    // Undoes our own mute, once; does nothing when we made none.
    void restore();

private:
    DesktopPort& desktop_;
    bool mutedByUs_ = false;
};

} // namespace quillory
