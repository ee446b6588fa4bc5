/*
 * Splits the bytes of a streamed answer into lines, decodes each as a JSON object and forwards its
 * response fragments to the shared stream while counting them against the client's caps. Each
 * failure path ends the stream through fail or finish and returns false, which tells the caller to
 * stop reading.
 */
#include "managers/OllamaStreamReader.h"

#include "common/Logger.h"
#include "common/QuilloryError.h"
#include "managers/OllamaClient.h"
#include "managers/OllamaProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace quillory {

OllamaStreamReader::OllamaStreamReader(std::shared_ptr<OllamaTextStream> stream)
    : stream_(std::move(stream)) {}

bool OllamaStreamReader::take(const QByteArray& bytes) {
    buffer_ += bytes;
    qsizetype newline = 0;
    while ((newline = buffer_.indexOf('\n')) >= 0) {
        // The cap is checked on each complete line and again on the unterminated rest, so the rest
        // carried into the next call is never above the cap; a line of exactly the cap passes.
        if (newline > OllamaClient::maxStreamLineBytes)
            return fail(lineTooLong());
        QByteArray line = buffer_.left(newline);
        buffer_.remove(0, newline + 1);
        if (!handleLine(line))
            return false;
    }
    if (buffer_.size() > OllamaClient::maxStreamLineBytes)
        return fail(lineTooLong());
    return true;
}

void OllamaStreamReader::end() {
    // When this last line itself ends the stream, handleLine returns false and nothing more is
    // reported; otherwise no done line arrived.
    if (!buffer_.isEmpty() && !handleLine(std::exchange(buffer_, {})))
        return;
    fail(QStringLiteral("応答が完了せずに終わりました"));
}

bool OllamaStreamReader::handleLine(QByteArray line) {
    if (line.endsWith('\r'))
        line.chop(1);
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return true; // not JSON, or not an object: skipped
    const QJsonObject object = document.object();
    // The server reports a failure after the status line as {"error": "..."}; the answer is then
    // incomplete and must not pass for a normal end.
    if (const QJsonValue error = object.value(QStringLiteral("error")); error.isString()) {
        const QuilloryError failure = QuilloryError::ollamaError(error.toString());
        Logger::ollama().error(QStringLiteral("Ollamaストリーミング処理失敗: %s"),
                               failure.errorDescription());
        stream_->finish(std::make_exception_ptr(failure));
        return false;
    }
    const QJsonValue response = object.value(QStringLiteral("response"));
    if (!response.isString())
        return true;
    const QString fragment = response.toString();
    // Fragments are counted as well as UTF-16 units, so a flood of empty fragments also reaches
    // the cap.
    delivered_ += fragment.size();
    ++fragments_;
    if (delivered_ > OllamaClient::maxRewriteLength || fragments_ > OllamaClient::maxRewriteLength)
        return fail(OllamaProtocol::rewriteTooLong());
    hasText_ = hasText_ || OllamaProtocol::hasText(fragment);
    // The fragment is handed over before the done check, so the text carried by the final line is
    // not lost.
    stream_->yield(fragment);
    if (object.value(QStringLiteral("done")) == QJsonValue(true)) {
        if (!hasText_)
            return fail(OllamaProtocol::blankAnswer());
        Logger::ollama().info(QStringLiteral("Ollamaストリーミング処理完了"));
        stream_->finish();
        return false;
    }
    return true;
}

QString OllamaStreamReader::lineTooLong() {
    return QStringLiteral("ストリームの行が大きすぎます (上限 %1 バイト)")
        .arg(OllamaClient::maxStreamLineBytes);
}

bool OllamaStreamReader::fail(const QString& reason) {
    Logger::ollama().error(QStringLiteral("Ollamaストリーミング処理失敗: %s"), reason);
    stream_->finish(std::make_exception_ptr(QuilloryError::ollamaError(reason)));
    return false;
}

} // namespace quillory
