#include "common/PrivateFile.h"

#include "common/Logger.h"
#include "common/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {

namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::mutex factoryMutex;
PrivateFile::DeviceFactory deviceFactory;

std::unique_ptr<QSaveFile> makeDevice(const QString& path) {
    std::lock_guard lock(factoryMutex);
    if (deviceFactory)
        return deviceFactory(path);
    return std::make_unique<QSaveFile>(path);
}

// Takes every permission of the group and of others away; the owner's stay as they are, so a
// file or folder the user made read-only stays read-only. Opened without following links, so a
// link planted in place of ours is never changed.
void narrow(const QByteArray& path, int flags) {
    const int fd = open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0)
        return;
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_uid == getuid() && (info.st_mode & 07777 & ~S_IRWXU))
        fchmod(fd, info.st_mode & S_IRWXU);
    close(fd);
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::optional<QString> PrivateFile::replace(const QString& path, const QByteArray& bytes) {
    const std::unique_ptr<QSaveFile> file = makeDevice(path);
    // Unbuffered: every write reaches the system and its failure shows at once. A buffered
    // flush that fails inside commit() (a full disk) is missed by Qt 6.4, which then renames the
    // short temporary file over the original.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file->errorString();
    if (!file->setPermissions(ownerOnly)) {
        const QString reason = file->errorString();
        file->cancelWriting();
        return reason;
    }
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file->write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const QString reason = file->errorString();
            file->cancelWriting();
            return reason.isEmpty() ? QStringLiteral("書き込みに失敗しました") : reason;
        }
        written += n;
    }
    if (!file->commit())
        return file->errorString();
    return std::nullopt;
}

bool PrivateFile::makeFolder(const QString& folder) {
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    narrow(QFile::encodeName(absolute), O_DIRECTORY);
    return QFileInfo(absolute).isDir();
}

void PrivateFile::narrowFolder(const QString& folder) {
    narrow(QFile::encodeName(folder), O_DIRECTORY);
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files) {
        if (!file.isSymLink())
            narrow(QFile::encodeName(file.filePath()), 0);
    }
}

void PrivateFile::prepareFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
    narrow(native, 0);
}

namespace {

// "<path>.unreadable-<UTC time>", with a number added when that name is taken.
QString asidePath(const QString& path) {
    const QString stamp = MainThread::scheduler().currentDateTime().toUTC().toString(
        QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path + QStringLiteral(".unreadable-") + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    return target;
}

} // namespace

std::optional<QString> PrivateFile::moveAside(const QString& path, const Logger& logger) {
    const QString target = asidePath(path);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        logger.error(QStringLiteral("読み込めないファイルの退避に失敗: %s (%s)"), path,
                     systemError(errno));
        return std::nullopt;
    }
    logger.info(QStringLiteral("読み込めないファイルを退避しました: %s"), target);
    return target;
}

std::optional<QString> PrivateFile::keepAside(const QString& path, const QByteArray& bytes,
                                              const Logger& logger) {
    const QString target = asidePath(path);
    if (const auto failure = replace(target, bytes)) {
        logger.error(QStringLiteral("読み込めないデータの退避に失敗: %s (%s)"), target, *failure);
        return std::nullopt;
    }
    logger.info(QStringLiteral("読み込めないデータを退避しました: %s"), target);
    return target;
}

void PrivateFile::setDeviceFactoryForTesting(DeviceFactory factory) {
    std::lock_guard lock(factoryMutex);
    deviceFactory = std::move(factory);
}

} // namespace quillory
