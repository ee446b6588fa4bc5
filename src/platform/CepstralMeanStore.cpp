#include "platform/CepstralMeanStore.h"

#include "common/AppPaths.h"
#include "common/Logger.h"
#include "common/PrivateFile.h"
#include "common/SerialQueue.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quillory {

namespace {

bool allFinite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// The `length` values of a file of exactly that many (little-endian 32-bit floats).
std::vector<float> decode(const QByteArray& bytes, std::size_t length) {
    std::vector<float> values(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto bits = qFromLittleEndian<std::uint32_t>(bytes.constData() + i * sizeof(float));
        std::memcpy(&values[i], &bits, sizeof(float));
    }
    return values;
}

} // namespace

CepstralMeanStore::CepstralMeanStore(QString filePath)
    : filePath_(std::move(filePath)) {}

CepstralMeanStore::~CepstralMeanStore() = default;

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
    // Before this store writes a temporary file of its own beside the file.
    takeUpLeftoversLocked();
    // What the file held no longer matters once a decoder has learnt something newer.
    loaded_ = true;
    mean_ = mean;
    if (filePath_.isEmpty() || writeQueued_)
        return;
    writeQueued_ = true;
    if (!writer_)
        writer_ = std::make_unique<SerialQueue>(QStringLiteral("com.quillory.cepstral-mean"));
    writer_->async([this] { writeLatest(); });
}

void CepstralMeanStore::waitForWrites() {
    SerialQueue* writer = nullptr;
    {
        std::lock_guard lock(mutex_);
        writer = writer_.get();
    }
    if (writer)
        writer->waitUntilIdle();
}

void CepstralMeanStore::writeLatest() {
    std::vector<float> mean;
    {
        std::lock_guard lock(mutex_);
        writeQueued_ = false;
        mean = *mean_;
    }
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

void CepstralMeanStore::takeUpLeftovers() {
    std::lock_guard lock(mutex_);
    takeUpLeftoversLocked();
}

void CepstralMeanStore::takeUpLeftoversLocked() {
    if (leftoversTakenUp_ || filePath_.isEmpty())
        return;
    leftoversTakenUp_ = true;
    // A whole mean is one write of finite values: a kill leaves the temporary file with all of
    // them or none. Its length is checked against the model's when the file is read.
    PrivateFile::takeUpLeftovers(filePath_, Logger::recognition(), [](const QByteArray& bytes) {
        const auto length = static_cast<std::size_t>(bytes.size()) / sizeof(std::uint32_t);
        return length > 0 && length * sizeof(std::uint32_t) == std::size_t(bytes.size()) &&
               allFinite(decode(bytes, length));
    });
}

void CepstralMeanStore::loadLocked(std::size_t length) {
    loaded_ = true;
    if (filePath_.isEmpty())
        return;
    takeUpLeftoversLocked();
    const auto ignore = [this](const QString& why) {
        Logger::recognition().error(
            QStringLiteral("保存された音声の正規化値を使わず、モデルの初期値で始めます: %s (%s)"),
            filePath_, why);
    };
    // Without blocking (a pipe would otherwise wait for a writer that never comes) and without
    // following a link (what it names may be any file of the user's).
    const int fd = open(QFile::encodeName(filePath_).constData(),
                        O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            Logger::recognition().info(
                QStringLiteral("保存された音声の正規化値がないため、モデルの初期値で始めます"));
        else if (error == ELOOP)
            ignore(QStringLiteral("シンボリックリンクです"));
        else
            ignore(QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    QString failure;
    const std::optional<QByteArray> bytes =
        PrivateFile::readOpen(fd, length * sizeof(std::uint32_t), failure);
    close(fd);
    if (!bytes) {
        ignore(failure);
        return;
    }
    std::vector<float> values = decode(*bytes, length);
    if (!allFinite(values)) {
        ignore(QStringLiteral("有限でない値があります"));
        return;
    }
    mean_ = std::move(values);
}

} // namespace quillory
