#include "app/SingleInstance.h"

#include "common/AppPaths.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/PrivateFile.h"
#include "common/Scheduler.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {

namespace {

// A peer that connects and says nothing is not kept waiting for.
constexpr double idleConnectionSeconds = 5.0;
// How long a later start keeps trying to reach the one holding the lock (which may be between
// taking it and listening), and the pause between two tries.
constexpr int handOverMilliseconds = 2000;
constexpr unsigned long handOverRetryMilliseconds = 20;

// True when something other than ours sits at `path` (so it is neither removed nor used).
bool ownedBySomeoneElse(const QString& path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && info.st_uid != getuid();
}

// True when nothing sits at `path`, or what removeServer() clears: a socket left by a crashed
// run, a file or a link in its place.
bool removeServerClears(const QString& path) {
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return true;
    return S_ISSOCK(info.st_mode) || S_ISREG(info.st_mode) || S_ISLNK(info.st_mode);
}

} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , name_(std::move(name)) {}

QString SingleInstance::defaultName() {
    // The private runtime folder keeps other users from taking or squatting the name; the
    // recordings live beside the socket under a name of their own.
    const QString folder = AppPaths::runtimeFolder();
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/quillory.sock");
}

SingleInstance::~SingleInstance() {
    if (lockFd_ >= 0)
        close(lockFd_);
}

bool SingleInstance::claim() {
    if (name_.isEmpty()) {
        // Said where the folder was refused; run without the hand-over rather than not at all.
        Logger::ui().error(QStringLiteral("実行時フォルダがないため、二重起動の検出を行いません"));
        return true;
    }
    if (ownedBySomeoneElse(name_)) {
        Logger::ui().error(
            QStringLiteral("他のユーザーのソケットがあるため、二重起動の検出を行いません: %s"),
            name_);
        return true;
    }
    switch (takeLock()) {
    case Lock::Unusable:
        return true;
    case Lock::Taken:
        handOver();
        return false;
    case Lock::Held:
        break;
    }
    listen();
    return true;
}

SingleInstance::Lock SingleInstance::takeLock() {
    const QString path = name_ + QStringLiteral(".lock");
    // Beside the socket, in our private folder. Never written, only locked; links not followed.
    const int fd =
        open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lockFd_ = fd;
        return Lock::Held;
    }
    const int error = errno;
    if (fd >= 0)
        close(fd);
    if (fd >= 0 && error == EWOULDBLOCK)
        return Lock::Taken;
    // Run without the hand-over rather than not at all.
    Logger::ui().error(QStringLiteral("二重起動の検出に使うロックを取れません: %s (%s)"), path,
                       QString::fromLocal8Bit(std::strerror(error)));
    return Lock::Unusable;
}

void SingleInstance::handOver() {
    // The running one may have taken the lock a moment ago and not listen yet.
    const QDeadlineTimer deadline(handOverMilliseconds);
    do {
        QLocalSocket socket;
        socket.connectToServer(name_);
        if (socket.waitForConnected(int(deadline.remainingTime()))) {
            socket.write("activate\n");
            socket.waitForBytesWritten(int(deadline.remainingTime()));
            socket.disconnectFromServer();
            return;
        }
        QThread::msleep(handOverRetryMilliseconds);
    } while (!deadline.hasExpired());
    // It holds the lock, so it runs: this start ends all the same, without the hand-over.
    Logger::ui().error(QStringLiteral("実行中のインスタンスに接続できません: %s"), name_);
}

void SingleInstance::listen() {
    // Only the lock holder gets here, so nothing that answers sits at the socket: one left by a
    // crashed run is removed. A folder in its place (within our private folder, so ours) would
    // keep every start from listening: an empty one is removed, one with content kept aside.
    if (!removeServerClears(name_)) {
        Logger::ui().error(QStringLiteral("ソケットの代わりにフォルダなどがあります: %s"), name_);
        if (rmdir(QFile::encodeName(name_).constData()) != 0)
            PrivateFile::moveAside(name_, Logger::ui());
    }
    QLocalServer::removeServer(name_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name_)) {
        // Run without the hand-over rather than not at all.
        Logger::ui().error(QStringLiteral("二重起動の検出を行えません: %s (%s)"), name_,
                           server_.errorString());
        return;
    }
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().startsWith("activate"))
                    emit activationRequested();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            MainThread::scheduler().postDelayed(Scheduler::seconds(idleConnectionSeconds),
                                                [socket = QPointer<QLocalSocket>(socket)] {
                                                    if (socket)
                                                        socket->abort();
                                                });
        }
    });
}

void SingleInstance::release() {
    server_.close();
    if (lockFd_ >= 0) {
        close(lockFd_);
        lockFd_ = -1;
    }
}

} // namespace quillory
