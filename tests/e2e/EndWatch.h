#pragma once

#include "e2e/EndingProgram.h"

#include <QString>

#include <chrono>

namespace quillory::test {

// How long a program may take to end, judged from what the run measures rather than from the
// clock alone. The end has phases: the program running on until it ends by itself, or its
// teardown after SIGTERM; then, in the sanitizer build, the check of the whole heap for leaks,
// which the program announces on standard error (ProgramEnd::leakCheckNotice) and which on a busy
// machine can take longer than the teardown. Each phase has a bound of its own.
//
// A bound is counted in the program's own time: the clock's time less the share of it that the
// program spent ready to run but waiting for a processor that others held. On an idle machine
// that is the clock's time; on a loaded one a program that gets a tenth of a processor has ten
// times as long on the clock; and a program that waits for nothing (a deadlock, a busy loop)
// gets no more than the bound. Its threads waiting for each other hold it back themselves: only
// what others ran on its processors can have been taken from it, so on a machine where nothing
// else runs no bound is stretched, whatever its threads do. However busy the machine, at least
// `slowest` of the clock's time counts: no phase is waited for longer than its bound / slowest.
class EndWatch {
public:
    enum class Phase { Running, Teardown, LeakCheck };

    struct Bounds {
        // From SIGTERM to the leak check's notice, or to the end where there is none.
        std::chrono::milliseconds teardown{std::chrono::seconds(15)};
        // From the notice to the end.
        std::chrono::milliseconds leakCheck{std::chrono::seconds(30)};
        // The least share of the clock's time that counts.
        double slowest = 0.02;
    };

    struct Verdict {
        bool ended = false;
        // The phase the program was in when the wait stopped.
        Phase phase = Phase::Running;
        // How much of that phase's bound it used, and how long the phase took on the clock.
        std::chrono::milliseconds counted{0};
        std::chrono::milliseconds clock{0};
    };

    // Waits until `program`, now in `phase` (Running or Teardown), ends, or until a phase has
    // used up its bound: `bound` for the phase it is in now, the leak check's own once it begins.
    static Verdict waitForEnd(EndingProgram& program, Phase phase, std::chrono::milliseconds bound,
                              const Bounds& bounds);
    // The same with the usual bounds.
    static Verdict waitForEnd(EndingProgram& program, Phase phase, std::chrono::milliseconds bound);

    // A line that says which phase overran and by how much: for a test's failure.
    static QString describe(const Verdict& verdict);
};

} // namespace quillory::test
