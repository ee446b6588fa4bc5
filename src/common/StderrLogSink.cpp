/*
 * Formats each record as one line with the local timestamp, subsystem, category, level and
 * message, and writes it to standard error.
 */
#include "common/StderrLogSink.h"

#include <QDateTime>

#include <cstdio>

namespace quillory {

void StderrLogSink::write(const LogRecord& record) {
    const QByteArray line =
        QStringLiteral("%1 %2[%3] %4: %5\n")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), record.subsystem,
                 record.category, QString::fromLatin1(toString(record.level)), record.message)
            .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

} // namespace quillory
