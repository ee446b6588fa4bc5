#pragma once

#include <sys/types.h>
#include <vector>

namespace whisper::tools {

// Keeps `count` processors busy for as long as it lives: one child process per processor,
// pinned to it and spinning, the way another program's busy thread takes a core away from the
// engine on a desktop. The processors are the last ones this process may run on, so that the
// engine (which is not pinned) still sees all of them.
class BusyCores {
public:
    explicit BusyCores(int count);
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

    // The processors kept busy.
    const std::vector<int>& processors() const { return processors_; }

private:
    std::vector<pid_t> children_;
    std::vector<int> processors_;
};

} // namespace whisper::tools
