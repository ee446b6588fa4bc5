#include "e2e/ProcessTreeCpu.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <numeric>

#include <sched.h>
#include <unistd.h>

namespace quillory::test {

namespace {

QByteArray readProcFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The processors `pid` may run on; every one online when its affinity cannot be read.
std::vector<int> allowedProcessors(qint64 pid) {
    std::vector<int> allowed;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(static_cast<pid_t>(pid), sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                allowed.push_back(cpu);
        }
    }
    if (allowed.empty()) {
        allowed.resize(static_cast<std::size_t>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))));
        std::iota(allowed.begin(), allowed.end(), 0);
    }
    return allowed;
}

} // namespace

ProcessTreeCpu::ProcessTreeCpu(qint64 pid)
    : pid_(pid)
    , processors_(allowedProcessors(pid)) {
    collect(pid_, last_, 0);
    busyAtStart_ = busy();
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

std::chrono::nanoseconds ProcessTreeCpu::busy() const {
    static const long ticksPerSecond = std::max(1L, sysconf(_SC_CLK_TCK));
    long long ticks = 0;
    const QList<QByteArray> lines = readProcFile(QStringLiteral("/proc/stat")).split('\n');
    for (const QByteArray& line : lines) {
        // "cpuN user nice system idle iowait irq softirq steal ...", in ticks; guest time is
        // part of user time already.
        if (!line.startsWith("cpu") || line.startsWith("cpu "))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 9 ||
            !std::binary_search(processors_.begin(), processors_.end(), fields[0].mid(3).toInt()))
            continue;
        for (const int busyField : {1, 2, 3, 6, 7, 8})
            ticks += fields[busyField].toLongLong();
    }
    return std::chrono::nanoseconds(ticks * (1'000'000'000LL / ticksPerSecond));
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
    // The processors' times move in ticks, the tree's in nanoseconds: a reading may lag the other
    // by a tick a processor. Never going back keeps that from counting twice.
    total_.others = std::max(total_.others, busy() - busyAtStart_ - total_.running);
    return total_;
}

} // namespace quillory::test
