#include "e2e/EndWatch.h"

#include "app/ProgramEnd.h"

#include <algorithm>

namespace quillory::test {

namespace {

using Nanos = std::chrono::nanoseconds;

constexpr std::chrono::milliseconds kStep(100);

// The share of a step of `clock` that counts: all of it, less the share the program was held
// back by others. With the processors to itself it would have run what its threads asked for, as
// far as its processors reach; what it ran less than that, others took, but never more than they
// ran: its threads that wait for each other (more of them than processors, or all woken at once)
// hold it back themselves. The loss is set against the time it wanted processors, not the clock
// alone: threads that wait side by side would otherwise count twice.
double countedShare(Nanos clock, const EndingProgram::CpuUse& used, int processors,
                    double slowest) {
    const double running = static_cast<double>(used.running.count());
    const double waiting = static_cast<double>(used.waiting.count());
    const double others = static_cast<double>(used.others.count());
    const double span = static_cast<double>(clock.count());
    const double alone = std::min(running + waiting, std::max(processors, 1) * span);
    const double wanted = std::max(span, alone);
    if (wanted <= 0)
        return 1.0;
    const double heldBack = std::clamp(alone - running, 0.0, others);
    return std::max(slowest, 1.0 - heldBack / wanted);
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
                                         use.waiting - lastUse.waiting,
                                         use.others - lastUse.others};
        const Nanos clock = now - last;
        counted += static_cast<double>(clock.count()) *
                   countedShare(clock, step, program.processors(), bounds.slowest);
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
