// The judge's bounds for the end of the program, on a clock of the test's own: a sound end on a
// busy machine is waited for, a hang or a loop is cut off within the bound of its phase.
#include "e2e/EndWatch.h"
#include "app/ProgramEnd.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillory;
using namespace quillory::test;
using namespace std::chrono_literals;

namespace {

// A stretch of the end: how long it lasts on the clock, in what shares of that time the program
// runs and waits for a processor (summed over its threads), and in what share everything else
// runs on its processors. One that announces the leak check prints ProgramEnd::leakCheckNotice
// as it begins.
struct Stretch {
    std::chrono::milliseconds clock;
    double running;
    double waiting;
    double others;
    bool announcesLeakCheck = false;
};

// A program's end made of stretches on two processors, on a virtual clock; it ends after the last
// stretch unless `endless`, when the last one goes on for ever.
class ScriptedEnd : public EndingProgram {
public:
    ScriptedEnd(std::vector<Stretch> stretches, bool endless)
        : stretches_(std::move(stretches))
        , endless_(endless) {
        enter(0);
    }

    bool hasEnded() override { return index_ >= stretches_.size(); }
    QString output() override { return output_; }
    CpuUse cpuUse() override {
        return {std::chrono::nanoseconds(static_cast<long long>(running_)),
                std::chrono::nanoseconds(static_cast<long long>(waiting_)),
                std::chrono::nanoseconds(static_cast<long long>(others_))};
    }
    int processors() override { return 2; }
    std::chrono::steady_clock::time_point now() override { return now_; }
    void waitAtMost(std::chrono::milliseconds step) override {
        std::chrono::nanoseconds left = step;
        while (left.count() > 0 && !hasEnded()) {
            const Stretch& stretch = stretches_[index_];
            const bool last = index_ + 1 == stretches_.size();
            const auto remaining = stretch.clock - inStretch_;
            const auto take = endless_ && last ? left : std::min(left, remaining);
            now_ += take;
            inStretch_ += take;
            left -= take;
            running_ += stretch.running * static_cast<double>(take.count());
            waiting_ += stretch.waiting * static_cast<double>(take.count());
            others_ += stretch.others * static_cast<double>(take.count());
            if (!(endless_ && last) && inStretch_ >= stretch.clock)
                enter(index_ + 1);
        }
    }

private:
    void enter(std::size_t index) {
        index_ = index;
        inStretch_ = {};
        if (index_ < stretches_.size() && stretches_[index_].announcesLeakCheck)
            output_ += QStringLiteral("quillory: %1\n")
                           .arg(QString::fromUtf8(ProgramEnd::leakCheckNotice));
    }

    std::vector<Stretch> stretches_;
    bool endless_;
    std::size_t index_ = 0;
    std::chrono::nanoseconds inStretch_{0};
    std::chrono::steady_clock::time_point now_{};
    double running_ = 0;
    double waiting_ = 0;
    double others_ = 0;
    QString output_;
};

struct EndCase {
    const char* name;
    std::vector<Stretch> stretches;
    bool endless;
    EndWatch::Phase start;
    std::chrono::milliseconds bound;
    bool ended;
    EndWatch::Phase phase;           // where it stops
    std::chrono::milliseconds clock; // how long that phase took on the clock, when cut off
};

} // namespace

TEST(EndWatchTest, SoundEndsAreWaitedForAndHangsAreCutOffWithinTheirPhase) {
    using P = EndWatch::Phase;
    const std::vector<EndCase> cases = {
        // A loaded two-core machine: the teardown at half speed, then a leak check that needs 2 s
        // of processor time and gets a tenth of one: 30 s on the clock in all.
        {"a slow sound end on a busy machine",
         {{10s, 0.5, 0.5, 1.5}, {20s, 0.1, 0.9, 1.9, true}},
         false,
         P::Teardown,
         15s,
         true,
         P::LeakCheck,
         {}},
        // The teardown's eight threads share the two processors among themselves.
        {"a teardown whose threads wait for each other",
         {{12s, 2.0, 6.0, 0.0}, {5s, 1.0, 0.0, 0.0, true}},
         false,
         P::Teardown,
         15s,
         true,
         P::LeakCheck,
         {}},
        {"a deadlocked teardown on an idle machine",
         {{1s, 1.0, 0.0, 0.0}, {1s, 0.0, 0.0, 0.0}},
         true,
         P::Teardown,
         15s,
         false,
         P::Teardown,
         15s},
        {"a teardown that loops on an idle machine",
         {{1s, 1.0, 0.0, 0.0}},
         true,
         P::Teardown,
         15s,
         false,
         P::Teardown,
         15s},
        // Ten threads that spin on two processors, each waiting four fifths of the time.
        {"a teardown whose threads loop on an idle machine",
         {{1s, 2.0, 8.0, 0.0}},
         true,
         P::Teardown,
         15s,
         false,
         P::Teardown,
         15s},
        // A hundred threads woken at once for a fiftieth of the time, asleep the rest: on average
        // no more than the processors, yet nearly all of it waiting.
        {"a teardown whose threads wake all at once on an idle machine",
         {{1s, 0.04, 1.96, 0.0}},
         true,
         P::Teardown,
         15s,
         false,
         P::Teardown,
         15s},
        // Beside ten threads of others' the same loop gets one processor of its two: half speed.
        {"a teardown whose threads loop on a busy machine",
         {{1s, 1.0, 9.0, 1.0}},
         true,
         P::Teardown,
         15s,
         false,
         P::Teardown,
         30s},
        // Blocked while others run: its idle wake-ups wait a little, and the time still counts.
        {"a deadlocked leak check on a busy machine",
         {{20s, 0.25, 0.75, 1.75}, {1s, 0.001, 0.001, 2.0, true}},
         true,
         P::Teardown,
         15s,
         false,
         P::LeakCheck,
         30s},
        // The fixed ceiling: however little of the machine the program gets, it is cut off once
        // its bound / slowest has passed on the clock.
        {"a machine too busy to wait for",
         {{1s, 0.01, 0.99, 1.99}},
         true,
         P::Teardown,
         15s,
         false,
         P::Teardown,
         750s},
        {"an end by itself after its bound",
         {{70s, 0.0, 0.0, 0.0}},
         false,
         P::Running,
         60s,
         false,
         P::Running,
         60s},
        {"an end by itself that starts its leak check in time",
         {{50s, 0.0, 0.0, 0.0}, {40s, 0.5, 0.5, 1.5, true}},
         false,
         P::Running,
         60s,
         true,
         P::LeakCheck,
         {}},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedEnd program(c.stretches, c.endless);
        const EndWatch::Verdict verdict = EndWatch::waitForEnd(program, c.start, c.bound);
        EXPECT_EQ(verdict.ended, c.ended);
        EXPECT_EQ(verdict.phase, c.phase);
        EXPECT_EQ(EndWatch::describe(verdict).isEmpty(), c.ended);
        if (!c.ended) {
            EXPECT_NEAR(double(verdict.clock.count()), double(c.clock.count()), 250.0);
            EXPECT_GE(verdict.counted.count(), c.bound.count());
        }
    }
}
