#pragma once

#include <QString>

#include <chrono>

namespace quillory::test {

// What the judge of a program's end sees of the program while it ends: the real process
// (ProgramProcess) or a stand-in with a clock of its own (the judge's tests).
class EndingProgram {
public:
    // How long the program (its threads and its child processes together) has run on a processor,
    // and how long it was ready to run and waited for one, since the judge began to watch; and
    // how long everything else ran on the processors it may use meanwhile: the most that others
    // can have taken from it. Its waits beyond that are its threads waiting for each other.
    struct CpuUse {
        std::chrono::nanoseconds running{0};
        std::chrono::nanoseconds waiting{0};
        std::chrono::nanoseconds others{0};
    };

    virtual ~EndingProgram() = default;

    virtual bool hasEnded() = 0;
    // Everything it printed so far.
    virtual QString output() = 0;
    virtual CpuUse cpuUse() = 0;
    // How many processors its threads may run on at once.
    virtual int processors() = 0;
    // The clock the waits run on.
    virtual std::chrono::steady_clock::time_point now() = 0;
    // Returns when it has ended, or once `step` has passed.
    virtual void waitAtMost(std::chrono::milliseconds step) = 0;
};

} // namespace quillory::test
