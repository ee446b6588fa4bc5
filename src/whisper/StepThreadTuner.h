#pragma once

#include <deque>
#include <map>
#include <vector>

namespace whisper {

// Picks the thread count of the decoder's one-token steps by timing them. A step is short and
// bound by memory, so past some count more threads only add synchronisation, and on a busy
// machine fewer threads may win outright. At first each candidate (1, 2, 3, 4, 6, 8, ... up to
// the pool's size) is timed on a few steps and the fastest is used. Then every `recheckEvery` steps
// the chosen count and its neighbours among the candidates are timed again, in case the machine's
// load has changed: a step at far fewer threads than the best costs several best steps, and the
// choice can still walk anywhere one neighbour at a time. The engine keeps one tuner for all its
// transcriptions, so only the first pays for the full round of trials.
class StepThreadTuner {
public:
    explicit StepThreadTuner(int maxThreads, int recheckEvery = 48);

    // The thread count for the next step.
    int next();
    // How long a step with `threads` threads took.
    void record(int threads, double seconds);

    int chosen() const { return chosen_; }

private:
    void schedule(const std::vector<int>& candidates, int samplesEach);

    std::vector<int> candidates_;
    std::deque<int> trials_;
    std::map<int, double> best_;
    int recheckEvery_;
    int chosen_;
    int sinceCheck_ = 0;
};

} // namespace whisper
