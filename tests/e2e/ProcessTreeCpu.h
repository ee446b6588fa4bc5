#pragma once

#include "e2e/EndingProgram.h"

#include <QtGlobal>

#include <map>
#include <vector>

namespace quillory::test {

// The processor time of a running process, its threads and every process below it (the leak
// check's tracer and symbolizer are child processes), read from the kernel's scheduler
// statistics (/proc/PID/task/TID/schedstat): how long they ran and how long they were ready to
// run but waited. Beside it, how long everything else ran on the processors the process may use,
// from the kernel's per-processor times (/proc/stat). Counted from construction; a task that
// appears later counts from its start. On a kernel without these statistics all stay zero.
class ProcessTreeCpu {
public:
    explicit ProcessTreeCpu(qint64 pid);

    EndingProgram::CpuUse read();
    // How many processors the process may run on (its affinity when it was constructed).
    int processors() const { return static_cast<int>(processors_.size()); }

private:
    struct Task {
        std::chrono::nanoseconds running{0};
        std::chrono::nanoseconds waiting{0};
    };
    void collect(qint64 pid, std::map<qint64, Task>& tasks, int depth) const;
    // How long the process's processors have run anything at all.
    std::chrono::nanoseconds busy() const;

    qint64 pid_;
    std::vector<int> processors_;
    std::map<qint64, Task> last_;
    std::chrono::nanoseconds busyAtStart_{0};
    EndingProgram::CpuUse total_;
};

} // namespace quillory::test
