/*
 * A scripted HTTP/1.1 server for tests, running on a thread of its own. Impl is moved to that
 * thread, and the test thread hands it work as posted tasks: start, stop and release. Each
 * accepted connection gets a Session that buffers the request, parses it once it is complete and
 * records it. The Session then asks the test's handler for a Reply and plays that Reply's steps
 * onto the socket, resuming on timers, on bytesWritten or on release(). The handler and the
 * recorded requests are guarded by a mutex, and the byte and connection counters are atomics that
 * the test thread polls.
 */
#include "FakeOllamaServer.h"

#include "common/TaskReceiver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>

namespace quillory::test {

// A body that is not a JSON object gives an empty object.
QJsonObject FakeOllamaServer::Request::json() const {
    return QJsonDocument::fromJson(body).object();
}

// A single Send step, so a reply that is not chunked gets a Content-Length header for exactly this
// body.
FakeOllamaServer::Reply FakeOllamaServer::Reply::json(int status, const QByteArray& body) {
    Reply reply;
    reply.status = status;
    reply.steps.append(Step{Step::Kind::Send, body, 0});
    return reply;
}

// Every line becomes its own Send step, so with chunked framing each line goes out as one chunk.
FakeOllamaServer::Reply FakeOllamaServer::Reply::lines(const QList<QByteArray>& lines,
                                                       bool chunked) {
    Reply reply;
    reply.contentType = "application/x-ndjson";
    reply.chunked = chunked;
    for (const auto& line : lines)
        reply.send(line + '\n');
    return reply;
}

// The request is still recorded, but no status line is written and the connection stays open.
FakeOllamaServer::Reply FakeOllamaServer::Reply::silent() {
    Reply reply;
    reply.respond = false;
    return reply;
}

// The step builders return the same Reply, so steps chain in the order they are to run.
FakeOllamaServer::Reply& FakeOllamaServer::Reply::send(const QByteArray& data) {
    steps.append(Step{Step::Kind::Send, data, 0});
    return *this;
}
FakeOllamaServer::Reply& FakeOllamaServer::Reply::delay(int milliseconds) {
    steps.append(Step{Step::Kind::Delay, {}, milliseconds});
    return *this;
}
FakeOllamaServer::Reply& FakeOllamaServer::Reply::waitForRelease() {
    steps.append(Step{Step::Kind::WaitForRelease, {}, 0});
    return *this;
}
FakeOllamaServer::Reply& FakeOllamaServer::Reply::stall() {
    steps.append(Step{Step::Kind::Stall, {}, 0});
    return *this;
}
FakeOllamaServer::Reply& FakeOllamaServer::Reply::repeat(const QByteArray& data, qint64 times) {
    steps.append(Step{Step::Kind::Repeat, data, 0, times});
    return *this;
}

namespace {

// Only the three statuses the tests use get their phrase; any other status gets a placeholder
// word, which clients ignore.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// Lives on the server thread; the test's thread hands it work as tasks, so that the thread
// sanitizer sees each hand-over (see TaskReceiver).
class FakeOllamaServer::Impl : public TaskReceiver {
public:
    // Far beyond what starting or stopping the server takes, even on a loaded machine.
    static constexpr std::chrono::seconds threadBound{60};

    // The object is moved before the thread starts, so the posted task runs on the server thread.
    // Port 0 lets the system pick a free port. port_ is set before postAndWait returns, so port()
    // is ready when the constructor ends.
    Impl() {
        moveToThread(&thread_);
        thread_.start();
        const bool started = postAndWait(
            [this] {
                server_ = new QTcpServer(this);
                server_->listen(QHostAddress::LocalHost, 0);
                port_ = server_->serverPort();
                connect(server_, &QTcpServer::newConnection, this, [this] {
                    // One newConnection signal may stand for several waiting connections, so all
                    // of them are taken.
                    while (QTcpSocket* socket = server_->nextPendingConnection())
                        accept(socket);
                });
            },
            threadBound);
        if (!started)
            qCritical("the fake server's thread did not start it");
    }

    // The teardown runs on the server thread, where the sockets live. The thread is quit and
    // joined only after that task, so no session outlives the object.
    ~Impl() override {
        const bool stopped = postAndWait(
            [this] {
                // Sessions and sockets go with the server's children.
                delete server_;
                server_ = nullptr;
                for (auto* session : sessions_)
                    delete session;
                sessions_.clear();
            },
            threadBound);
        if (!stopped)
            qCritical("the fake server's thread did not stop it");
        thread_.quit();
        thread_.wait();
    }

    // These three are read from the test thread: port_ was written before the constructor
    // returned, and the two counters are atomic.
    quint16 port() const { return port_; }
    qint64 bytesSent() const { return bytesSent_; }
    int openConnections() const { return open_; }

    // Taken under the mutex because tryHandle copies the handler on the server thread.
    void setHandler(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    // A list of its own: a copy that shared the list's storage would still be read after the lock
    // is let go, while this thread appends to the list.
    QList<Request> requests() const {
        std::lock_guard lock(mutex_);
        return QList<Request>(requests_.cbegin(), requests_.cend());
    }

    // released_ is changed only on the server thread. Every session is offered the new count, and
    // only those whose turn has come go on.
    void release() {
        post([this] {
            ++released_;
            for (auto* session : sessions_)
                session->resume();
        });
    }

private:
    // The state of one connection: its buffered request, its reply and how far its steps have got.
    // Sessions are not parented; Impl owns them through sessions_.
    struct Session : QObject {
        Impl* owner = nullptr;
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool handled = false;
        Reply reply;
        int next = 0;
        // Filled in from the running count of WaitForRelease steps reached, so the Nth session to
        // wait goes on once release() has been called N times in all. A release made earlier also
        // counts.
        int waitingFor = -1; // release count this session waits for
        qint64 repeated = 0; // sends of the Repeat step under way
        bool running = false;

        // Example: if release() has been called twice and a session reaches the third wait, it
        // gets waitingFor 3 and runs on after one more release.
        void resume() {
            if (waitingFor >= 0 && owner->released_ >= waitingFor) {
                waitingFor = -1;
                run();
            }
        }

        // False when the socket takes no more (the client has gone).
        bool write(const QByteArray& data) {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return false;
            // With chunked framing a 10-byte piece goes out as "a\r\n" plus the data plus "\r\n".
            // The counter includes that framing.
            const QByteArray bytes =
                reply.chunked ? QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n" : data;
            if (socket->write(bytes) < 0)
                return false;
            owner->bytesSent_ += bytes.size();
            return true;
        }

        void run() {
            // Writing can report bytesWritten at once; that must not start a second run inside.
            if (running)
                return;
            running = true;
            runSteps();
            running = false;
        }

        void runSteps() {
            // socket is a QPointer, so the loop stops once the socket has been deleted. A failed
            // Send is left to the checks after the loop.
            while (socket && next < reply.steps.size()) {
                const Step& step = reply.steps[next++];
                switch (step.kind) {
                case Step::Kind::Send:
                    write(step.data);
                    socket->flush();
                    break;
                case Step::Kind::Repeat:
                    // Keeps a little ahead of the client: once that much waits, bytesWritten
                    // brings us back to this step.
                    --next;
                    // With times -1 the count never matches, so sending goes on until the client
                    // disconnects.
                    while (repeated != step.times) {
                        if (socket->state() != QAbstractSocket::ConnectedState)
                            return;
                        if (socket->bytesToWrite() >= 256 * 1024) {
                            socket->flush(); // may take all of it at once
                            if (socket->bytesToWrite() >= 256 * 1024)
                                return;
                        }
                        if (!write(step.data))
                            return;
                        ++repeated;
                    }
                    ++next;
                    repeated = 0;
                    break;
                case Step::Kind::Delay:
                    // The timer is parented to the session, so it cannot fire after the session is
                    // deleted. next already points past the delay.
                    QTimer::singleShot(step.milliseconds, this, [this] { run(); });
                    return;
                case Step::Kind::WaitForRelease:
                    waitingFor = ++owner->releasesAwaited_;
                    resume();
                    return;
                case Step::Kind::Stall:
                    // Nothing calls run() again for this session, since bytesWritten resumes only
                    // Repeat steps.
                    return; // keeps the connection open, silent
                }
            }
            if (!socket || socket->state() != QAbstractSocket::ConnectedState)
                return;
            // The zero-length chunk ends a chunked body. Without chunking, closing the connection
            // is what ends the body.
            if (reply.chunked)
                socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
        }
    };

    // The socket becomes the session's child, so deleting the session deletes its socket. open_
    // counts connections until they disconnect, which is what waitForQuiet polls.
    void accept(QTcpSocket* socket) {
        auto* session = new Session;
        session->owner = this;
        session->socket = socket;
        socket->setParent(session);
        sessions_.append(session);
        ++open_;
        connect(socket, &QTcpSocket::readyRead, session, [this, session] {
            session->buffer += session->socket->readAll();
            tryHandle(session);
        });
        // Only a pending Repeat step is resumed here. Any other current step is waiting on a
        // timer, a release or nothing.
        connect(socket, &QTcpSocket::bytesWritten, session, [session] {
            const qsizetype at = session->next;
            if (at < session->reply.steps.size() &&
                session->reply.steps[at].kind == Step::Kind::Repeat)
                session->run();
        });
        connect(socket, &QTcpSocket::disconnected, session, [this] { --open_; });
    }

    // Runs on every readyRead until the request is complete; once the request is handled, further
    // data is ignored.
    void tryHandle(Session* session) {
        if (session->handled)
            return;
        const qsizetype headerEnd = session->buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        // Lines split on '\n'; the trailing '\r' is removed by trimming the first line and each
        // header's name and value.
        const QList<QByteArray> lines = session->buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        // Without Content-Length the body is taken as empty. Example: headers ending at offset 100
        // with length 20 need 124 buffered bytes.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (session->buffer.size() < headerEnd + 4 + length)
            return;
        request.body = session->buffer.mid(headerEnd + 4, length);
        session->handled = true;

        // The handler is copied under the lock and called outside it. The request is recorded
        // before the handler runs, so a waiting test sees it even for a silent reply.
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            requests_.append(request);
            handler = handler_;
        }
        session->reply = handler ? handler(request) : Reply::json(404, "404 page not found");
        if (!session->reply.respond)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(session->reply.status) + ' ' +
                          reasonPhrase(session->reply.status) + "\r\n";
        head += "Content-Type: " + session->reply.contentType + "\r\n";
        head += "Connection: close\r\n";
        // A reply that is neither chunked nor a single Send step has no length header; Connection:
        // close lets the client read its body until the connection closes.
        if (session->reply.chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else if (session->reply.steps.size() == 1 &&
                   session->reply.steps[0].kind == Step::Kind::Send) {
            head += "Content-Length: " + QByteArray::number(session->reply.steps[0].data.size()) +
                    "\r\n";
        }
        head += "\r\n";
        // The head goes out before the steps, and run() writes the body.
        session->socket->write(head);
        session->socket->flush();
        session->run();
    }

    QThread thread_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    QList<Session*> sessions_;
    // Both release counters are touched only on the server thread.
    int released_ = 0;
    int releasesAwaited_ = 0;
    std::atomic<qint64> bytesSent_ = 0;
    std::atomic<int> open_ = 0;
    // Guards handler_ and requests_, which both threads use.
    mutable std::mutex mutex_;
    Handler handler_;
    QList<Request> requests_;
};

FakeOllamaServer::FakeOllamaServer()
    : impl_(std::make_unique<Impl>()) {}

// Defined here, where Impl is a complete type, so the unique_ptr can delete it.
FakeOllamaServer::~FakeOllamaServer() = default;

QString FakeOllamaServer::baseURL() const {
    // Uses the same loopback address the server listens on.
    return QStringLiteral("http://127.0.0.1:%1").arg(impl_->port());
}

void FakeOllamaServer::setHandler(Handler handler) {
    impl_->setHandler(std::move(handler));
}

QList<FakeOllamaServer::Request> FakeOllamaServer::requests() const {
    return impl_->requests();
}

// Polls every 2 ms in real time, copying the request list on each pass, and gives up once the time
// limit has passed.
bool FakeOllamaServer::waitForRequests(int count, int milliseconds) const {
    QElapsedTimer timer;
    timer.start();
    while (impl_->requests().size() < count) {
        if (timer.elapsed() > milliseconds)
            return false;
        QThread::msleep(2);
    }
    return true;
}

void FakeOllamaServer::release() {
    impl_->release();
}

qint64 FakeOllamaServer::bytesSent() const {
    return impl_->bytesSent();
}

// Quiet means the open connection count has dropped to zero, that is, every client socket has
// disconnected.
bool FakeOllamaServer::waitForQuiet(int milliseconds) const {
    QElapsedTimer timer;
    timer.start();
    while (impl_->openConnections() > 0) {
        if (timer.elapsed() > milliseconds)
            return false;
        QThread::msleep(2);
    }
    return true;
}

// Binds a system-chosen port and closes it at once, so that port has no listener when the URL is
// returned.
QString FakeOllamaServer::refusingURL() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace quillory::test
