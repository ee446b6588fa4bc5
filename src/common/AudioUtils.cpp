/*
 * Builds the path of a temporary recording file, deletes such a file, and turns a captured buffer
 * into the level meter's value between 0 and 1.
 */
#include "common/AudioUtils.h"

#include "common/AppPaths.h"

#include <QFile>
#include <QUuid>

#include <cmath>

namespace quillory {

QString AudioUtils::createTempAudioURL(const QString& prefix) {
    const QString folder = AppPaths::recordingsFolder();
    if (folder.isEmpty())
        return {};
    // The uppercase UUID without braces gives each call a name of its own in the shared recordings
    // folder.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return folder + QLatin1Char('/') + prefix + QLatin1Char('_') + uuid + QStringLiteral(".wav");
}

void AudioUtils::deleteTempAudioFile(const QString& path) {
    if (!path.isEmpty())
        QFile::remove(path);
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
    // Example: a steady amplitude of 0.02 has an RMS of 0.02 and gives 0.5. An RMS of 0.04 or more
    // reaches 1, and anything above is clamped below.
    const float level = std::sqrt(sum / static_cast<float>(buffer.frameLength)) * 25.0f;
    // NaN samples make NaN: no meaningful level, so none.
    if (std::isnan(level) || level <= 0)
        return 0;
    return level >= 1 ? 1.0f : level;
}

} // namespace quillory
