#include "platform/CepstralMeanStore.h"

#include "common/AppPaths.h"
#include "common/Logger.h"
#include "common/PrivateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quillory {

namespace {

bool allFinite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

} // namespace

CepstralMeanStore::CepstralMeanStore(QString filePath)
    : filePath_(std::move(filePath)) {}

std::shared_ptr<CepstralMeanStore> CepstralMeanStore::shared() {
    static const auto store = std::make_shared<CepstralMeanStore>(
        AppPaths::cacheFolder() + QStringLiteral("/pocketsphinx-mean"));
    return store;
}

std::optional<std::vector<float>> CepstralMeanStore::mean(std::size_t length) {
    std::lock_guard lock(mutex_);
    if (!loaded_)
        loadLocked(length);
    if (mean_ && mean_->size() == length)
        return mean_;
    return std::nullopt;
}

void CepstralMeanStore::remember(const std::vector<float>& mean) {
    if (mean.empty() || !allFinite(mean))
        return;
    std::lock_guard lock(mutex_);
    // What the file held no longer matters once a decoder has learnt something newer.
    loaded_ = true;
    mean_ = mean;
    if (filePath_.isEmpty())
        return;
    QByteArray bytes(static_cast<qsizetype>(mean.size() * sizeof(std::uint32_t)), '\0');
    for (std::size_t i = 0; i < mean.size(); ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &mean[i], sizeof bits);
        qToLittleEndian(bits, bytes.data() + i * sizeof bits);
    }
    std::optional<QString> failure;
    if (!PrivateFile::makeFolder(QFileInfo(filePath_).path()))
        failure = QStringLiteral("フォルダを作れません");
    else
        failure = PrivateFile::replace(filePath_, bytes);
    // Written after every utterance: a disk that refuses is reported once, not each time.
    if (failure && !writeFailureReported_) {
        writeFailureReported_ = true;
        Logger::recognition().error(QStringLiteral("音声の正規化値を保存できませんでした: %s (%s)"),
                                    filePath_, *failure);
    }
}

void CepstralMeanStore::loadLocked(std::size_t length) {
    loaded_ = true;
    if (filePath_.isEmpty())
        return;
    QFile file(filePath_);
    if (!file.exists()) {
        Logger::recognition().info(
            QStringLiteral("保存された音声の正規化値がないため、モデルの初期値で始めます"));
        return;
    }
    const auto ignore = [this](const QString& why) {
        Logger::recognition().error(
            QStringLiteral("保存された音声の正規化値を使わず、モデルの初期値で始めます: %s (%s)"),
            filePath_, why);
    };
    // The size is checked before reading, so a stray large file is never read in.
    const qint64 expected = static_cast<qint64>(length * sizeof(std::uint32_t));
    if (!file.open(QIODevice::ReadOnly)) {
        ignore(file.errorString());
        return;
    }
    if (file.size() != expected) {
        ignore(QStringLiteral("長さが %1 バイトで、%2 バイトではありません")
                   .arg(file.size())
                   .arg(expected));
        return;
    }
    const QByteArray bytes = file.read(expected);
    if (bytes.size() != expected) {
        ignore(file.errorString());
        return;
    }
    std::vector<float> values(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto bits = qFromLittleEndian<std::uint32_t>(bytes.constData() + i * sizeof(float));
        std::memcpy(&values[i], &bits, sizeof(float));
    }
    if (!allFinite(values)) {
        ignore(QStringLiteral("有限でない値があります"));
        return;
    }
    mean_ = std::move(values);
}

} // namespace quillory
