/*
 * Mutes the system output through DesktopPort and records in mutedByUs_ whether this object made
 * the mute, so restore unmutes only that mute, and only once.
 */
#include "coordinators/BackgroundAudioMute.h"

#include "common/Logger.h"
#include "coordinators/DesktopPort.h"

namespace quillory {

BackgroundAudioMute::BackgroundAudioMute(DesktopPort& desktop)
    : desktop_(desktop) {}

void BackgroundAudioMute::mute() {
    if (desktop_.isSystemMuted())
        return;
    desktop_.setSystemMuted(true);
    mutedByUs_ = true;
    Logger::recording().info("バックグラウンドオーディオをミュートしました");
}

void BackgroundAudioMute::restore() {
    if (!mutedByUs_)
        return;
    mutedByUs_ = false;
    desktop_.setSystemMuted(false);
    Logger::recording().info("バックグラウンドオーディオのミュートを解除しました");
}

} // namespace quillory
