#pragma once

#include <QProcess>
#include <QString>

namespace quillory::test {

// The engine tests' file server on 127.0.0.1, serving a folder under /files/; it stops when
// the object goes.
class LocalFileServer {
public:
    explicit LocalFileServer(const QString& root);
    ~LocalFileServer();
    LocalFileServer(const LocalFileServer&) = delete;
    LocalFileServer& operator=(const LocalFileServer&) = delete;

    // 0 when the server did not start.
    int port() const { return port_; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/files").arg(port_); }
    // The same files, of which the server sends half and then nothing more until it stops.
    QString stallingBase() const { return QStringLiteral("http://127.0.0.1:%1/stall").arg(port_); }

private:
    QProcess process_;
    int port_ = 0;
};

} // namespace quillory::test
