#pragma once

#include "e2e/EndingProgram.h"

#include <QtGlobal>

#include <map>

namespace quillory::test {

// The processor time of a running process, its threads and every process below it (the leak
// check's tracer and symbolizer are child processes), read from the kernel's scheduler
// statistics (/proc/PID/task/TID/schedstat): how long they ran and how long they were ready to
// run but waited. Counted from construction; a task that appears later counts from its start. On
// a kernel without these statistics both stay zero.
class ProcessTreeCpu {
public:
    explicit ProcessTreeCpu(qint64 pid);

    EndingProgram::CpuUse read();

private:
    struct Task {
        std::chrono::nanoseconds running{0};
        std::chrono::nanoseconds waiting{0};
    };
    void collect(qint64 pid, std::map<qint64, Task>& tasks, int depth) const;

    qint64 pid_;
    std::map<qint64, Task> last_;
    EndingProgram::CpuUse total_;
};

} // namespace quillory::test
