#pragma once

#include <deque>
#include <map>
#include <vector>

namespace whisper {

// Picks the thread count of the decoder's one-token steps by timing them. A step is short and
// bound by memory, so past some count more threads only add synchronisation, and on a busy
// machine fewer threads may win outright. Each candidate (1, 2, 4, ... and the pool's size) is
// timed on a few steps, the fastest is used, and every `recheckEvery` steps the candidates are
// timed again in case the machine's load has changed.
class StepThreadTuner {
public:
    explicit StepThreadTuner(int maxThreads, int recheckEvery = 48);

    // The thread count for the next step.
    int next();
    // How long a step with `threads` threads took.
    void record(int threads, double seconds);

    int chosen() const { return chosen_; }

private:
    void schedule(int samplesEach);

    std::vector<int> candidates_;
    std::deque<int> trials_;
    std::map<int, double> best_;
    int recheckEvery_;
    int chosen_;
    int sinceCheck_ = 0;
};

} // namespace whisper
