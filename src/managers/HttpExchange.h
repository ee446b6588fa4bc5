#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QTcpSocket;

namespace quillory {

// One HTTP/1.1 request to a plain-HTTP server and its answer, over a connection of its own that
// is closed afterwards. The answer is read from the socket no further ahead than it is handled,
// and every byte that arrives (status line, headers, chunk framing and body) is counted: the
// moment the count passes the cap the connection is dropped and the exchange fails. So a server
// that answers without end costs a bounded amount of memory, however it frames its answer.
//
// Lives on the thread that starts it; the callbacks run there. None of them may delete the
// exchange directly (cancel() it and use deleteLater()).
class HttpExchange : public QObject {
public:
    struct Request {
        QUrl url; // http, with host, port and path
        QByteArray method;
        QByteArray contentType; // with a body only
        QByteArray body;
    };

    HttpExchange(Request request, qint64 maxAnswerBytes, QObject* parent = nullptr);
    ~HttpExchange() override;
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    // The status once the head has arrived; an answer that is not HTTP reports none (and ends).
    std::function<void(std::optional<int> status)> onHead;
    // Body bytes as they arrive, without chunk framing.
    std::function<void(const QByteArray& bytes)> onBody;
    struct Failure {
        QString description;
        // The answer passed its cap (rather than the connection or its framing failing).
        bool tooLarge = false;
    };
    // The end: none when the answer arrived whole, else why it failed.
    std::function<void(const std::optional<Failure>& failure)> onEnd;

    void start();
    // Drops the connection; nothing more is reported.
    void cancel();

    // The failure of an answer past its cap.
    static QString tooLarge(qint64 maxAnswerBytes);

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };

    void sendRequest();
    void readAvailable();
    void handleDisconnect();
    // Works through buffer_; false once the exchange is over.
    bool parse();
    bool parseHead();
    // Hands over up to `count` bytes of the body from the front of buffer_.
    void deliver(qint64 count);
    // Ends the exchange once; nothing is reported after it.
    void end(const std::optional<Failure>& failure);
    // One CRLF-terminated line from buffer_, without the line end; absent until it is complete.
    std::optional<QByteArray> takeLine();

    Request request_;
    qint64 maxAnswerBytes_;
    QTcpSocket* socket_ = nullptr;
    Stage stage_ = Stage::Head;
    QByteArray buffer_;
    qint64 received_ = 0;
    // Body bytes still to come: of the answer (Content-Length) or of the current chunk; -1 when
    // the body runs until the connection closes.
    qint64 remaining_ = -1;
    bool over_ = false;
};

} // namespace quillory
