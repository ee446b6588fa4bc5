#include "common/AppPaths.h"

#include "common/Logger.h"
#include "common/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// True when `path` is a real directory (not a link) owned by us with mode 0700.
bool isPrivateFolder(const QByteArray& path) {
    struct stat info {};
    if (lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 0777) == 0700;
}

// Our own folder with wider permissions (made by an older run or under another umask) is
// narrowed to 0700 rather than abandoned. Opened without following links, so a link planted in
// its place is never changed.
void narrowOwnFolder(const QByteArray& path) {
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
        (info.st_mode & 0777) != 0700)
        fchmod(fd, 0700);
    close(fd);
}

// Makes `path` our private folder (created 0700, or ours and narrowed to 0700); why not when it
// cannot be: something of another user, a link or a file is there.
std::optional<QString> claimPrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return systemError(errno);
    narrowOwnFolder(native);
    struct stat info {};
    if (lstat(native.constData(), &info) != 0)
        return systemError(errno);
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("シンボリックリンクです");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("フォルダではありません");
    if (info.st_uid != getuid())
        return QStringLiteral("他のユーザーのものです");
    if ((info.st_mode & 0777) != 0700)
        return QStringLiteral("権限を 0700 にできません");
    return std::nullopt;
}

// The folder is asked for by every recording and each start: each reason is said once per run.
void reportOnce(LogLevel level, const QString& message) {
    static std::mutex mutex;
    static QSet<QString> said;
    std::lock_guard lock(mutex);
    if (said.contains(message))
        return;
    said.insert(message);
    if (level == LogLevel::Error)
        Logger::recording().error(QStringLiteral("%s"), message);
    else
        Logger::recording().info(QStringLiteral("%s"), message);
}

} // namespace

QString AppPaths::dataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quillory");
}

QString AppPaths::configFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quillory");
}

QString AppPaths::cacheFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Quillory");
}

QString AppPaths::runtimeFolder() {
    // Deterministic places only, tried in order, so that every start of the program finds the
    // same folder (and with it the running instance's socket) and none is left behind.
    QStringList candidates;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        reportOnce(
            LogLevel::Info,
            QStringLiteral(
                "XDG_RUNTIME_DIR が設定されていないため、実行時フォルダを別の場所に作ります"));
    } else if (!isPrivateFolder(runtime)) {
        reportOnce(LogLevel::Error,
                   QStringLiteral("XDG_RUNTIME_DIR は本人だけのフォルダではないため使いません: %1")
                       .arg(QFile::decodeName(runtime)));
    } else {
        candidates << QFile::decodeName(runtime) + QStringLiteral("/quillory");
    }
    candidates << QDir::tempPath() + QStringLiteral("/quillory-") + QString::number(getuid());
    // In the user's own home, where no other user can place anything first.
    const QString cache = cacheFolder();
    const QString inCache = cache + QStringLiteral("/runtime");
    candidates << inCache;

    for (const QString& candidate : candidates) {
        if (candidate == inCache && !PrivateFile::makeFolder(cache))
            break;
        const std::optional<QString> refused = claimPrivateFolder(candidate);
        if (!refused)
            return candidate;
        reportOnce(LogLevel::Error,
                   QStringLiteral("この場所は安全でないため実行時フォルダに使いません: %1 (%2)")
                       .arg(candidate, *refused));
    }
    reportOnce(LogLevel::Error, QStringLiteral("実行時フォルダを用意できません"));
    return {};
}

QString AppPaths::recordingsFolder() {
    const QString runtime = runtimeFolder();
    if (runtime.isEmpty())
        return {};
    const QString folder = runtime + QStringLiteral("/recordings");
    const QByteArray native = QFile::encodeName(folder);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    narrowOwnFolder(native);
    return isPrivateFolder(native) ? folder : QString();
}

} // namespace quillory
