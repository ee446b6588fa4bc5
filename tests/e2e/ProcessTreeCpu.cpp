#include "e2e/ProcessTreeCpu.h"

#include <QDir>
#include <QFile>

namespace quillory::test {

namespace {

QByteArray readProcFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

ProcessTreeCpu::ProcessTreeCpu(qint64 pid)
    : pid_(pid) {
    collect(pid_, last_, 0);
}

void ProcessTreeCpu::collect(qint64 pid, std::map<qint64, Task>& tasks, int depth) const {
    // Deep enough for the program's helpers; a loop of pids reused meanwhile cannot run away.
    if (depth > 8)
        return;
    const QString taskFolder = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList threads = QDir(taskFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads) {
        const QString base = taskFolder + u'/' + thread;
        // "running waiting timeslices", in nanoseconds.
        const QList<QByteArray> fields =
            readProcFile(base + QStringLiteral("/schedstat")).split(' ');
        if (fields.size() >= 2)
            tasks[thread.toLongLong()] = {std::chrono::nanoseconds(fields[0].toLongLong()),
                                          std::chrono::nanoseconds(fields[1].toLongLong())};
        const QList<QByteArray> children =
            readProcFile(base + QStringLiteral("/children")).simplified().split(' ');
        for (const QByteArray& child : children) {
            if (!child.isEmpty())
                collect(child.toLongLong(), tasks, depth + 1);
        }
    }
}

EndingProgram::CpuUse ProcessTreeCpu::read() {
    std::map<qint64, Task> now;
    collect(pid_, now, 0);
    for (const auto& [tid, task] : now) {
        const auto before = last_.find(tid);
        const Task from = before == last_.end() ? Task{} : before->second;
        // A tid reused by a new task reads lower than the old one: it counts from its start.
        const bool reused = task.running < from.running || task.waiting < from.waiting;
        total_.running += reused ? task.running : task.running - from.running;
        total_.waiting += reused ? task.waiting : task.waiting - from.waiting;
    }
    last_ = std::move(now);
    return total_;
}

} // namespace quillory::test
