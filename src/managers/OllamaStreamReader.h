#pragma once

#include "managers/OllamaTextStream.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace quillory {

// Reads a streamed rewrite (one JSON object a line) and hands its fragments to the stream. The
// stream ends normally only at the answer's "done" line after some text; an error line, a line
// or rewrite past its cap, a blank answer or one cut short ends it with an error. Runs on the
// client's thread.
class OllamaStreamReader {
public:
    explicit OllamaStreamReader(std::shared_ptr<OllamaTextStream> stream);

    // False once the stream has ended (a "done" line or an error line).
    bool take(const QByteArray& bytes);
    // The body ended: a last line without a line feed still counts. An answer ends with its
    // "done" line; without one it was cut short (or was never an answer of the server's).
    void end();

private:
    bool handleLine(QByteArray line);
    static QString lineTooLong();
    // Ends the stream with `reason`; false, so that reading stops.
    bool fail(const QString& reason);

    std::shared_ptr<OllamaTextStream> stream_;
    QByteArray buffer_;
    qsizetype delivered_ = 0;
    qsizetype fragments_ = 0;
    bool hasText_ = false;
};

} // namespace quillory
