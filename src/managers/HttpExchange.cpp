#include "managers/HttpExchange.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>

namespace quillory {

namespace {

// Qt reads no further ahead of us than this; we take it in pieces of the same size.
constexpr qint64 readChunk = 64 * 1024;

bool isNumber(const QByteArray& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

HttpExchange::Failure cutShort() {
    return {QStringLiteral("応答の途中で接続が切れました")};
}

HttpExchange::Failure badFraming() {
    return {QStringLiteral("応答の区切りが不正です")};
}

} // namespace

HttpExchange::HttpExchange(Request request, qint64 maxAnswerBytes, QObject* parent)
    : QObject(parent)
    , request_(std::move(request))
    , maxAnswerBytes_(maxAnswerBytes) {}

HttpExchange::~HttpExchange() {
    cancel();
}

QString HttpExchange::tooLarge(qint64 maxAnswerBytes) {
    return QStringLiteral("応答が大きすぎます (上限 %1 バイト)").arg(maxAnswerBytes);
}

void HttpExchange::start() {
    socket_ = new QTcpSocket(this);
    // The server is on this machine: never through a proxy.
    socket_->setProxy(QNetworkProxy::NoProxy);
    socket_->setReadBufferSize(readChunk);
    connect(socket_, &QTcpSocket::connected, this, &HttpExchange::sendRequest);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpExchange::readAvailable);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpExchange::handleDisconnect);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A closed connection is reported again as a disconnect, which decides what it means.
        if (error != QAbstractSocket::RemoteHostClosedError)
            end(Failure{socket_->errorString()});
    });
    socket_->connectToHost(request_.url.host(), static_cast<quint16>(request_.url.port(80)));
}

void HttpExchange::cancel() {
    over_ = true;
    stage_ = Stage::Done;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void HttpExchange::sendRequest() {
    QByteArray path = request_.url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    if (request_.url.hasQuery())
        path += '?' + request_.url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray head = request_.method + ' ' + path + " HTTP/1.1\r\n";
    head += "Host: " + request_.url.authority(QUrl::FullyEncoded).toUtf8() + "\r\n";
    if (!request_.contentType.isEmpty() || !request_.body.isEmpty()) {
        head += "Content-Type: " + request_.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(request_.body.size()) + "\r\n";
    }
    head += "Accept: */*\r\nConnection: close\r\n\r\n";
    socket_->write(head + request_.body);
}

void HttpExchange::readAvailable() {
    while (!over_) {
        const QByteArray bytes = socket_->read(readChunk);
        if (bytes.isEmpty())
            return;
        received_ += bytes.size();
        if (received_ > maxAnswerBytes_) {
            end(Failure{tooLarge(maxAnswerBytes_), true});
            return;
        }
        buffer_ += bytes;
        if (!parse())
            return;
    }
}

void HttpExchange::handleDisconnect() {
    if (over_)
        return;
    readAvailable(); // what arrived before the close comes first
    if (over_)
        return;
    // Only an answer without length or chunks ends with the connection.
    if (stage_ == Stage::Body && remaining_ < 0)
        end(std::nullopt);
    else
        end(cutShort());
}

bool HttpExchange::parse() {
    while (!over_) {
        switch (stage_) {
        case Stage::Head:
            if (!parseHead())
                return !over_;
            break;
        case Stage::Body:
            if (buffer_.isEmpty())
                return true;
            deliver(remaining_ < 0 ? buffer_.size() : std::min<qint64>(remaining_, buffer_.size()));
            if (remaining_ == 0 && !over_)
                end(std::nullopt);
            break;
        case Stage::ChunkSize: {
            const auto line = takeLine();
            if (!line)
                return true;
            bool ok = false;
            const qint64 size = line->split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                end(badFraming());
                break;
            }
            remaining_ = size;
            stage_ = size == 0 ? Stage::Trailer : Stage::ChunkData;
            break;
        }
        case Stage::ChunkData:
            if (buffer_.isEmpty())
                return true;
            deliver(std::min<qint64>(remaining_, buffer_.size()));
            if (remaining_ == 0)
                stage_ = Stage::ChunkEnd;
            break;
        case Stage::ChunkEnd: {
            const auto line = takeLine();
            if (!line)
                return true;
            if (!line->isEmpty())
                end(badFraming());
            else
                stage_ = Stage::ChunkSize;
            break;
        }
        case Stage::Trailer: {
            const auto line = takeLine();
            if (!line)
                return true;
            if (line->isEmpty())
                end(std::nullopt);
            break;
        }
        case Stage::Done:
            return false;
        }
    }
    return false;
}

bool HttpExchange::parseHead() {
    // Something other than an HTTP server may be listening on the port.
    static const QByteArray protocol = "HTTP/";
    if (!protocol.startsWith(buffer_.left(protocol.size()))) {
        stage_ = Stage::Done;
        if (onHead)
            onHead(std::nullopt);
        end(std::nullopt);
        return false;
    }
    const qsizetype headEnd = buffer_.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer_.left(headEnd).split('\n');
    buffer_.remove(0, headEnd + 4);

    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    const QByteArray code = statusLine.value(1);
    if (!statusLine.value(0).startsWith(protocol) || code.size() != 3 || !isNumber(code)) {
        stage_ = Stage::Done;
        if (onHead)
            onHead(std::nullopt);
        end(std::nullopt);
        return false;
    }
    const int status = code.toInt();
    if (status >= 100 && status < 200)
        return true; // an interim answer: the real one follows

    bool chunked = false;
    std::optional<qint64> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding")
            chunked = value.toLower().contains("chunked");
        else if (name == "content-length" && isNumber(value))
            length = value.toLongLong();
    }
    const bool bodiless = status == 204 || status == 304 || request_.method == "HEAD";
    if (chunked) {
        stage_ = Stage::ChunkSize;
    } else {
        stage_ = Stage::Body;
        remaining_ = length.value_or(-1);
    }
    if (onHead)
        onHead(status);
    if (over_)
        return false;
    if (bodiless || remaining_ == 0) {
        end(std::nullopt);
        return false;
    }
    return true;
}

void HttpExchange::deliver(qint64 count) {
    const QByteArray piece = buffer_.left(count);
    buffer_.remove(0, count);
    if (remaining_ > 0)
        remaining_ -= count;
    if (onBody && !piece.isEmpty())
        onBody(piece);
}

std::optional<QByteArray> HttpExchange::takeLine() {
    const qsizetype lineEnd = buffer_.indexOf("\r\n");
    if (lineEnd < 0)
        return std::nullopt;
    QByteArray line = buffer_.left(lineEnd);
    buffer_.remove(0, lineEnd + 2);
    return line;
}

void HttpExchange::end(const std::optional<Failure>& failure) {
    if (over_)
        return;
    over_ = true;
    stage_ = Stage::Done;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    if (onEnd)
        onEnd(failure);
}

} // namespace quillory
