// Readings of this process's memory for the benchmark programs.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace quillory::test {

// A field of /proc/self/status in kB (VmRSS, VmHWM, ...), as MB; -1 where it cannot be read.
inline double statusMegabytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Lets the peak (VmHWM) start again from the current resident size.
inline void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace quillory::test
