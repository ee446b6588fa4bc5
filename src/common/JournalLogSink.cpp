/*
 * Sends each log record to the systemd journal when built with libsystemd; without it every call
 * does nothing.
 */
#include "common/JournalLogSink.h"

#include <QFileInfo>

#ifdef QUILLORY_HAVE_SYSTEMD
#include <syslog.h>
#include <systemd/sd-journal.h>
#endif

namespace quillory {

bool JournalLogSink::isAvailable() {
#ifdef QUILLORY_HAVE_SYSTEMD
    return QFileInfo::exists(QStringLiteral("/run/systemd/journal/socket"));
#else
    return false;
#endif
}

void JournalLogSink::write(const LogRecord& record) {
#ifdef QUILLORY_HAVE_SYSTEMD
    // Info is the default, so every level other than Debug and Error is sent as LOG_INFO.
    int priority = LOG_INFO;
    if (record.level == LogLevel::Debug)
        priority = LOG_DEBUG;
    else if (record.level == LogLevel::Error)
        priority = LOG_ERR;
    // The UTF-8 copies must outlive the sd_journal_send call; the trailing nullptr ends its field
    // list.
    const QByteArray message = record.message.toUtf8();
    const QByteArray subsystem = record.subsystem.toUtf8();
    const QByteArray category = record.category.toUtf8();
    sd_journal_send("MESSAGE=%s", message.constData(), "PRIORITY=%i", priority,
                    "SYSLOG_IDENTIFIER=quillory", "QUILLORY_SUBSYSTEM=%s", subsystem.constData(),
                    "QUILLORY_CATEGORY=%s", category.constData(), nullptr);
#else
    (void)record;
#endif
}

} // namespace quillory
