#include "common/AppPaths.h"

#include "common/Logger.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {

namespace {

// True when `path` is a real directory (not a link) owned by us with mode 0700.
bool isPrivateFolder(const QByteArray& path) {
    struct stat info {};
    if (lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 0777) == 0700;
}

// Our own folder with wider permissions (made by an older run or under another umask) is
// narrowed to 0700 rather than abandoned, which would leave a new folder behind on every call.
// Opened without following links, so a link planted in its place is never changed.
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

QString makePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (mkdir(native.constData(), 0700) == 0 || errno == EEXIST) {
        narrowOwnFolder(native);
        if (isPrivateFolder(native))
            return path;
    }
    // Somebody else's folder, a link or wrong permissions: use a fresh, unpredictable one, the
    // same one for the rest of the process.
    static std::mutex mutex;
    static QHash<QString, QString> replacements;
    std::lock_guard lock(mutex);
    if (const auto it = replacements.constFind(path); it != replacements.constEnd())
        return it.value();
    Logger::recording().error(QStringLiteral("非公開フォルダが使えないため、代わりを作ります: %s"),
                              path);
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/quillory-XXXXXX"));
    if (char* made = mkdtemp(pattern.data())) {
        replacements.insert(path, QFile::decodeName(made));
        return QFile::decodeName(made);
    }
    return {};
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

QString AppPaths::runtimeFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return makePrivateFolder(QFile::decodeName(runtime) + QStringLiteral("/quillory"));
    return makePrivateFolder(QDir::tempPath() + QStringLiteral("/quillory-") +
                             QString::number(getuid()));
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
