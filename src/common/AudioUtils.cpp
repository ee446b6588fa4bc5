#include "common/AudioUtils.h"

#include "common/AppPaths.h"
#include "common/Logger.h"
#include "platform/OutputMuteControl.h"

#include <QFile>
#include <QUuid>

#include <cmath>
#include <mutex>

namespace quillory {

namespace {

std::mutex controlMutex;
std::shared_ptr<OutputMuteControl> controlOverride;

std::shared_ptr<OutputMuteControl> muteControl() {
    std::lock_guard lock(controlMutex);
    if (controlOverride)
        return controlOverride;
    return OutputMuteControl::makeSystem();
}

} // namespace

QString AudioUtils::createTempAudioURL(const QString& prefix) {
    const QString folder = AppPaths::recordingsFolder();
    if (folder.isEmpty())
        return {};
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return folder + QLatin1Char('/') + prefix + QLatin1Char('_') + uuid + QStringLiteral(".wav");
}

void AudioUtils::deleteTempAudioFile(const QString& path) {
    if (!path.isEmpty())
        QFile::remove(path);
}

bool AudioUtils::isSystemMuted() {
    return muteControl()->isMuted().value_or(true);
}

void AudioUtils::setSystemMuted(bool muted) {
    const auto result = muteControl()->setMuted(muted);
    using Status = OutputMuteControl::SetResult::Status;
    switch (result.status) {
    case Status::Unreachable:
        Logger::recording().error(QStringLiteral("AppleScriptの作成に失敗しました"));
        return;
    case Status::Failed:
        Logger::recording().error(QStringLiteral("システムミュートの設定に失敗: %s"),
                                  result.errorDescription);
        return;
    case Status::Done:
        Logger::recording().debug(QStringLiteral("システムを%sしました"),
                                  muted ? QStringLiteral("ミュート")
                                        : QStringLiteral("ミュート解除"));
        return;
    }
}

float AudioUtils::calculateNormalizedLevel(const AudioPCMBuffer& buffer) {
    if (!buffer.floatChannelData || !buffer.floatChannelData[0])
        return 0;
    if (buffer.frameLength <= 0)
        return 0;
    const float* samples = buffer.floatChannelData[0];
    float sum = 0;
    for (int i = 0; i < buffer.frameLength; ++i)
        sum += samples[i] * samples[i];
    const float level = std::sqrt(sum / static_cast<float>(buffer.frameLength)) * 25.0f;
    // NaN samples make NaN: no meaningful level, so none.
    if (std::isnan(level) || level <= 0)
        return 0;
    return level >= 1 ? 1.0f : level;
}

void AudioUtils::setOutputMuteControl(std::shared_ptr<OutputMuteControl> control) {
    std::lock_guard lock(controlMutex);
    controlOverride = std::move(control);
}

} // namespace quillory
