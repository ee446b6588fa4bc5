#include "common/PrivateFile.h"

#include "common/Logger.h"
#include "common/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillory {

namespace {

std::mutex factoryMutex;
PrivateFile::DeviceFactory deviceFactory;

std::unique_ptr<QFile> makeDevice(const QString& path) {
    std::lock_guard lock(factoryMutex);
    if (deviceFactory)
        return deviceFactory(path);
    return std::make_unique<QFile>(path);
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

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

constexpr qsizetype randomLength = 6;

// Whether `part` is the random part of a temporary file's name: six ASCII letters or digits, not
// all of them small letters. Names such as "defaults.json.backup" or ".before" are more likely
// copies the user made than temporary files of ours, and a start must not take them up.
bool isRandomPart(QStringView part) {
    if (part.size() != randomLength)
        return false;
    bool smallOnly = true;
    for (const QChar c : part) {
        const char16_t u = c.unicode();
        const bool small = u >= u'a' && u <= u'z';
        if (!small && !(u >= u'A' && u <= u'Z') && !(u >= u'0' && u <= u'9'))
            return false;
        smallOnly = smallOnly && small;
    }
    return !smallOnly;
}

// The temporary file's name: the file's own, a dot and six letters or digits (isRandomPart), the
// form by which a later start recognises what a save cut short left (takeUpLeftovers).
QByteArray temporaryName(const QByteArray& name) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray random;
    while (!isRandomPart(QString::fromLatin1(random))) {
        random.clear();
        for (qsizetype i = 0; i < randomLength; ++i)
            random += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    }
    return name + '.' + random;
}

// Creates a new temporary file in `folder` that did not exist before: never a link's target.
int createTemporary(int folder, const QByteArray& name, QByteArray& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryName(name);
        const int fd = openat(folder, temporary.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Why `name` in `folder` must not be replaced; nothing when it may. Looked at without following
// a link: a link, a pipe or nothing at all may be replaced.
std::optional<QString> refusal(int folder, const QByteArray& name) {
    struct stat info {};
    if (fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("ファイルの場所にフォルダがあります");
    // A file the user made read-only keeps what it holds.
    if (S_ISREG(info.st_mode) && faccessat(folder, name.constData(), W_OK, AT_EACCESS) != 0)
        return systemError(errno);
    return std::nullopt;
}

// Writes all of `bytes` through `device`, open on the temporary file; why not when it failed.
std::optional<QString> writeAll(QFile& device, const QByteArray& bytes) {
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = device.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const QString reason = device.errorString();
            return reason.isEmpty() ? QStringLiteral("書き込みに失敗しました") : reason;
        }
        written += n;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> PrivateFile::replace(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    // Qt's QSaveFile cannot serve here: it follows a link at the name, writes its temporary file
    // beside the link's target and renames it over that target.
    const Descriptor folder(open(QFile::encodeName(info.absolutePath()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return systemError(errno);
    if (const auto refused = refusal(folder.get(), name))
        return refused;
    QByteArray temporary;
    const Descriptor file(createTemporary(folder.get(), name, temporary));
    if (file.get() < 0)
        return systemError(errno);
    const auto discard = [&](const QString& reason) {
        unlinkat(folder.get(), temporary.constData(), 0);
        return reason;
    };
    // Created 0600, but a narrower umask would take the owner's own writes away.
    if (fchmod(file.get(), S_IRUSR | S_IWUSR) != 0)
        return discard(systemError(errno));
    const std::unique_ptr<QFile> device = makeDevice(path);
    // Unbuffered: every write reaches the system and its failure shows at once.
    if (!device->open(file.get(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                      QFileDevice::DontCloseHandle))
        return discard(device->errorString());
    if (const auto failure = writeAll(*device, bytes))
        return discard(*failure);
    device->close();
    // On disk before the rename, so that a crash leaves the old file or the new one, never a
    // short one.
    if (fdatasync(file.get()) != 0)
        return discard(systemError(errno));
    // Renames over the name itself: a link there is replaced, never followed.
    if (renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0)
        return discard(systemError(errno));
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

std::optional<QByteArray> PrivateFile::read(const QString& path, QString& failure) {
    const Descriptor fd(
        open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        failure = systemError(errno);
        return std::nullopt;
    }
    return readOpen(fd.get(), std::nullopt, failure);
}

std::optional<QByteArray> PrivateFile::readOpen(int fd, std::optional<std::size_t> size,
                                                QString& failure) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        failure = systemError(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = QStringLiteral("通常のファイルではありません");
        return std::nullopt;
    }
    if (size && static_cast<std::size_t>(info.st_size) != *size) {
        failure = QStringLiteral("長さが %1 バイトで、%2 バイトではありません")
                      .arg(info.st_size)
                      .arg(*size);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failure = systemError(errno);
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    if (size && static_cast<std::size_t>(bytes.size()) != *size) {
        failure = QStringLiteral("読み込み中にファイルの長さが変わりました");
        return std::nullopt;
    }
    return bytes;
}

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

namespace {

// What a save cut short may have left beside a file.
enum class Leftover { None, Temporary, AsideCopy };

Leftover leftoverOf(const QString& name, const QString& fileName) {
    if (name.size() <= fileName.size() + 1 || !name.startsWith(fileName) ||
        name[fileName.size()] != u'.')
        return Leftover::None;
    const QStringView rest = QStringView(name).mid(fileName.size() + 1);
    if (isRandomPart(rest))
        return Leftover::Temporary;
    // keepAside() writes "<name>.unreadable-<time>", with "-<n>" when that is taken (asidePath),
    // through replace().
    static const QRegularExpression aside(
        QStringLiteral("^unreadable-[0-9]{8}T[0-9]{6}Z(?:-[0-9]+)?\\.(.*)$"));
    const QRegularExpressionMatch match = aside.match(rest);
    return match.hasMatch() && isRandomPart(match.capturedView(1)) ? Leftover::AsideCopy
                                                                   : Leftover::None;
}

std::int64_t nanoseconds(const struct timespec& at) {
    return static_cast<std::int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec;
}

// Whether `info` may describe a file that replace() made: a regular file of the user's with no
// other name.
bool mayBeOurs(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1;
}

// The content of `name` in `folder` while it is still the file `seen` describes; read without
// blocking or following a link, and with `size` only at that size.
std::optional<QByteArray> readLeftover(int folder, const QByteArray& name, const struct stat& seen,
                                       std::optional<std::size_t> size) {
    const Descriptor fd(
        openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || info.st_dev != seen.st_dev ||
        info.st_ino != seen.st_ino)
        return std::nullopt;
    QString failure;
    return PrivateFile::readOpen(fd.get(), size, failure);
}

} // namespace

void PrivateFile::takeUpLeftovers(const QString& path, const Logger& logger,
                                  const std::function<bool(const QByteArray&)>& whole,
                                  std::optional<std::size_t> size) {
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    const QDir folderDir = info.absoluteDir();
    const Descriptor folder(
        open(QFile::encodeName(folderDir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return; // no folder, so nothing left in it
    struct Found {
        std::int64_t at;
        QByteArray name;
        Leftover kind;
        struct stat seen;
    };
    std::vector<Found> found;
    const QStringList names =
        folderDir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const Leftover kind = leftoverOf(name, fileName);
        if (kind == Leftover::None)
            continue;
        Found leftover{0, QFile::encodeName(name), kind, {}};
        const int looked =
            fstatat(folder.get(), leftover.name.constData(), &leftover.seen, AT_SYMLINK_NOFOLLOW);
        if (looked != 0 || !mayBeOurs(leftover.seen))
            continue;
        leftover.at = nanoseconds(leftover.seen.st_mtim);
        found.push_back(std::move(leftover));
    }
    // Newest first: of several saves cut short, the newest whole one is the last that was made.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.at > b.at; });
    const QByteArray file = QFile::encodeName(fileName);
    // The file's time as a reader sees it: through a link at its name, which the stores read
    // through. A name with no regular file behind it holds nothing that a save would keep.
    std::optional<std::int64_t> fileAt;
    if (struct stat current{};
        fstatat(folder.get(), file.constData(), &current, 0) == 0 && S_ISREG(current.st_mode))
        fileAt = nanoseconds(current.st_mtim);
    bool taken = false;
    int removed = 0;
    for (const Found& leftover : found) {
        const QString leftoverPath = folderDir.filePath(QFile::decodeName(leftover.name));
        if (!taken && leftover.kind == Leftover::Temporary && whole &&
            (!fileAt || leftover.at >= *fileAt)) {
            const auto bytes = readLeftover(folder.get(), leftover.name, leftover.seen, size);
            if (bytes && whole(*bytes)) {
                taken = true;
                // Written whole and synced: only the rename was missing.
                if (renameat(folder.get(), leftover.name.constData(), folder.get(),
                             file.constData()) == 0)
                    logger.info(QStringLiteral("中断された保存を完了しました: %s"), path);
                else
                    logger.error(QStringLiteral("中断された保存を完了できません: %s (%s)"),
                                 leftoverPath, systemError(errno));
                continue;
            }
        }
        if (unlinkat(folder.get(), leftover.name.constData(), 0) == 0)
            ++removed;
        else
            logger.error(QStringLiteral("中断された保存の一時ファイルを削除できません: %s (%s)"),
                         leftoverPath, systemError(errno));
    }
    if (removed > 0)
        logger.info(QStringLiteral("中断された保存の一時ファイルを %d 件削除しました: %s"), removed,
                    path);
}

void PrivateFile::setDeviceFactoryForTesting(DeviceFactory factory) {
    std::lock_guard lock(factoryMutex);
    deviceFactory = std::move(factory);
}

} // namespace quillory
