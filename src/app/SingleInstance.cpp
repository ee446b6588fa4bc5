#include "app/SingleInstance.h"

#include "common/AppPaths.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/PrivateFile.h"
#include "common/Scheduler.h"

#include <QFile>
#include <QLocalSocket>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

namespace quillory {

namespace {

// A peer that connects and says nothing is not kept waiting for.
constexpr double idleConnectionSeconds = 5.0;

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
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(500)) {
        probe.write("activate\n");
        probe.waitForBytesWritten(500);
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket left behind by a crashed run is removed. A folder in its place
    // (within our private folder, so ours) would keep every start from listening: an empty one
    // is removed, one with content kept aside.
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
        return true;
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
    return true;
}

void SingleInstance::release() {
    server_.close();
}

} // namespace quillory
