#include "e2e/EndWatch.h"

#include "app/ProgramEnd.h"

#include <algorithm>

namespace quillory::test {

namespace {

using Nanos = std::chrono::nanoseconds;

constexpr std::chrono::milliseconds kStep(100);

// The share of a step of `clock` that counts: all of it, less the share the program was held
// back. Its waits are set against all the time it wanted a processor (running or waiting), not
// the clock alone: threads that wait side by side would otherwise count twice.
double countedShare(Nanos clock, const EndingProgram::CpuUse& used, double slowest) {
    const double running = static_cast<double>(used.running.count());
    const double waiting = static_cast<double>(used.waiting.count());
    const double wanted = std::max(static_cast<double>(clock.count()), running + waiting);
    if (wanted <= 0)
        return 1.0;
    return std::max(slowest, 1.0 - waiting / wanted);
}

QString phaseName(EndWatch::Phase phase) {
    switch (phase) {
    case EndWatch::Phase::Running:
        return QStringLiteral("it did not end by itself");
    case EndWatch::Phase::Teardown:
        return QStringLiteral("its teardown did not end");
    case EndWatch::Phase::LeakCheck:
        return QStringLiteral("its leak check did not end");
    }
    return {};
}

} // namespace

EndWatch::Verdict EndWatch::waitForEnd(EndingProgram& program, Phase phase,
                                       std::chrono::milliseconds bound, const Bounds& bounds) {
    const QString notice = QString::fromUtf8(ProgramEnd::leakCheckNotice);
    Verdict verdict;
    verdict.phase = phase;
    auto phaseStart = program.now();
    auto last = phaseStart;
    EndingProgram::CpuUse lastUse = program.cpuUse();
    double counted = 0; // nanoseconds of the phase's bound used
    for (;;) {
        if (program.hasEnded()) {
            verdict.ended = true;
            break;
        }
        if (verdict.phase != Phase::LeakCheck && program.output().contains(notice)) {
            verdict.phase = Phase::LeakCheck;
            bound = bounds.leakCheck;
            phaseStart = last;
            counted = 0;
        }
        if (counted >= static_cast<double>(Nanos(bound).count()))
            break;
        program.waitAtMost(kStep);
        const auto now = program.now();
        const EndingProgram::CpuUse use = program.cpuUse();
        const EndingProgram::CpuUse step{use.running - lastUse.running,
                                         use.waiting - lastUse.waiting};
        const Nanos clock = now - last;
        counted += static_cast<double>(clock.count()) * countedShare(clock, step, bounds.slowest);
        last = now;
        lastUse = use;
    }
    verdict.counted = std::chrono::duration_cast<std::chrono::milliseconds>(
        Nanos(static_cast<Nanos::rep>(counted)));
    verdict.clock = std::chrono::duration_cast<std::chrono::milliseconds>(last - phaseStart);
    return verdict;
}

EndWatch::Verdict EndWatch::waitForEnd(EndingProgram& program, Phase phase,
                                       std::chrono::milliseconds bound) {
    return waitForEnd(program, phase, bound, Bounds{});
}

QString EndWatch::describe(const Verdict& verdict) {
    if (verdict.ended)
        return {};
    return QStringLiteral("%1 within its bound: %2 ms of its own time, %3 ms on the clock")
        .arg(phaseName(verdict.phase))
        .arg(verdict.counted.count())
        .arg(verdict.clock.count());
}

} // namespace quillory::test
