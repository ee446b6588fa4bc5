#include "whisper/StepThreadTuner.h"

#include <gtest/gtest.h>

#include <functional>

namespace whisper {
namespace {

// Runs `steps` steps whose time is cost(threads); returns the thread counts used.
std::vector<int> run(StepThreadTuner& tuner, int steps, const std::function<double(int)>& cost) {
    std::vector<int> used;
    for (int i = 0; i < steps; ++i) {
        const int t = tuner.next();
        used.push_back(t);
        tuner.record(t, cost(t));
    }
    return used;
}

TEST(WhisperStepThreadTuner, TimesEachCandidateTwiceThenKeepsTheFastest) {
    StepThreadTuner tuner(8, 48);
    // Six candidates (powers of two and the counts halfway between), interleaved, two rounds.
    const std::vector<int> trials = run(tuner, 12, [](int t) { return t == 4 ? 1.0 : 2.0; });
    EXPECT_EQ(trials, (std::vector<int>{1, 2, 3, 4, 6, 8, 1, 2, 3, 4, 6, 8}));
    EXPECT_EQ(tuner.chosen(), 4);
    const std::vector<int> steady = run(tuner, 47, [](int) { return 1.0; });
    EXPECT_EQ(steady, std::vector<int>(47, 4));
}

TEST(WhisperStepThreadTuner, RechecksTheNeighboursAfterTheIntervalAndFollowsTheLoad) {
    StepThreadTuner tuner(6, 10);
    EXPECT_EQ(run(tuner, 5, [](int t) { return 1.0 / t; }), (std::vector<int>{1, 2, 3, 4, 6}));
    run(tuner, 5, [](int t) { return 1.0 / t; });
    EXPECT_EQ(tuner.chosen(), 6);
    EXPECT_EQ(run(tuner, 10, [](int) { return 1.0; }), std::vector<int>(10, 6));
    // The machine got busy: many threads now lose. Each recheck times the chosen count and its
    // neighbours, once each, and the choice walks down one neighbour at a time.
    const auto busy = [](int t) { return t == 2 ? 0.5 : 1.0 + t; };
    EXPECT_EQ(run(tuner, 2, busy), (std::vector<int>{4, 6}));
    EXPECT_EQ(tuner.chosen(), 4);
    EXPECT_EQ(run(tuner, 10, busy), std::vector<int>(10, 4));
    EXPECT_EQ(run(tuner, 3, busy), (std::vector<int>{3, 4, 6}));
    EXPECT_EQ(tuner.chosen(), 3);
    run(tuner, 10, busy);
    EXPECT_EQ(run(tuner, 3, busy), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(tuner.chosen(), 2);
    run(tuner, 10, busy);
    EXPECT_EQ(run(tuner, 3, busy), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(tuner.chosen(), 2);
    // A single outlier of a candidate keeps its best time; ties go to fewer threads.
    StepThreadTuner ties(4, 10);
    run(ties, 8, [](int) { return 1.0; });
    EXPECT_EQ(ties.chosen(), 1);
}

TEST(WhisperStepThreadTuner, OneThreadHasNothingToTry) {
    StepThreadTuner tuner(1);
    EXPECT_EQ(run(tuner, 5, [](int) { return 1.0; }), std::vector<int>(5, 1));
    StepThreadTuner none(0);
    EXPECT_EQ(none.next(), 1);
}

} // namespace
} // namespace whisper
