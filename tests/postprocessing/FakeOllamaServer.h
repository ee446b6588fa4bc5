#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace quillory::test {

// A scriptable HTTP/1.1 server on 127.0.0.1 (ephemeral port) standing in for the language-model
// server. It runs on a thread of its own, answers each request as the test's handler says and
// closes the connection afterwards.
class FakeOllamaServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QJsonObject json() const;
    };

    // One step of an answer's body.
    struct Step {
        enum class Kind { Send, Delay, WaitForRelease, Stall, Repeat };
        Kind kind = Kind::Send;
        QByteArray data;
        int milliseconds = 0;
        qint64 times = -1; // Repeat: how often; -1 without end
    };

    struct Reply {
        int status = 200;
        QByteArray contentType = "application/json";
        // Each Send step becomes one chunk; otherwise the body is delimited by closing.
        bool chunked = false;
        // False: the server reads the request and never answers.
        bool respond = true;
        QList<Step> steps;

        // A whole body with its length.
        static Reply json(int status, const QByteArray& body);
        // Line-delimited JSON, one Send step per line (a line feed appended to each).
        static Reply lines(const QList<QByteArray>& lines, bool chunked = true);
        static Reply silent();
        Reply& send(const QByteArray& data);
        Reply& delay(int milliseconds);
        Reply& waitForRelease();
        Reply& stall();
        // Sends `data` again and again (one chunk each time), `times` times or, with -1, for as
        // long as the client reads. Only a little is sent ahead of what the client takes.
        Reply& repeat(const QByteArray& data, qint64 times = -1);
    };

    using Handler = std::function<Reply(const Request&)>;

    FakeOllamaServer();
    ~FakeOllamaServer();
    FakeOllamaServer(const FakeOllamaServer&) = delete;
    FakeOllamaServer& operator=(const FakeOllamaServer&) = delete;

    QString baseURL() const;
    // Called on the server's thread; the default answers 404.
    void setHandler(Handler handler);
    QList<Request> requests() const;
    // Waits in real time until `count` requests have arrived.
    bool waitForRequests(int count, int milliseconds = 5000) const;
    // Lets every answer waiting at a WaitForRelease step go on.
    void release();
    // Bytes of answer bodies (with their chunk framing) handed to the connections so far: what
    // the clients took, plus at most what waits in the socket buffers.
    qint64 bytesSent() const;
    // Waits in real time until no answer is being sent any more.
    bool waitForQuiet(int milliseconds = 10000) const;

    // An address on which nothing listens.
    static QString refusingURL();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillory::test
