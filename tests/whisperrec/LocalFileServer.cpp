/*
 * Runs the HTTP server script under Python as a child process for the object's lifetime, and takes
 * the port from the first line the script prints.
 */
#include "LocalFileServer.h"

#include <QStringList>

namespace quillory::test {

LocalFileServer::LocalFileServer(const QString& root) {
    process_.start(QStringLiteral(WHISPERREC_PYTHON),
                   {QStringLiteral(WHISPERREC_HTTP_SERVER), root});
    // If the process fails to start or prints nothing within 10 seconds, port_ stays 0.
    if (process_.waitForStarted() && process_.waitForReadyRead(10000))
        port_ = process_.readLine().trimmed().toInt();
}

LocalFileServer::~LocalFileServer() {
    process_.closeWriteChannel(); // the server stops when its input closes
    // The server gets 5 seconds to exit after its input closes before it is killed.
    if (!process_.waitForFinished(5000))
        process_.kill();
}

} // namespace quillory::test
