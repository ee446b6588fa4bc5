#include "whisper/StepThreadTuner.h"

#include <algorithm>

namespace whisper {

StepThreadTuner::StepThreadTuner(int maxThreads, int recheckEvery)
    : recheckEvery_(std::max(1, recheckEvery))
    , chosen_(std::max(1, maxThreads)) {
    // 1, 2, 3, 4, 6, 8, 12, ...: powers of two and the counts halfway between them, so that a
    // machine with a core or two taken by other programs finds a count that leaves those free.
    for (int t = 1; t < chosen_; t = t == 1 ? 2 : (t & (t - 1)) == 0 ? t + t / 2 : t + t / 3) {
        candidates_.push_back(t);
    }
    candidates_.push_back(chosen_);
    schedule(candidates_, 2);
}

void StepThreadTuner::schedule(const std::vector<int>& candidates, int samplesEach) {
    best_.clear();
    trials_.clear();
    if (candidates.size() < 2) {
        return;
    }
    // Interleaved, so that a passing disturbance does not fall on one candidate only.
    for (int s = 0; s < samplesEach; ++s) {
        trials_.insert(trials_.end(), candidates.begin(), candidates.end());
    }
}

int StepThreadTuner::next() {
    return trials_.empty() ? chosen_ : trials_.front();
}

void StepThreadTuner::record(int threads, double seconds) {
    if (trials_.empty()) {
        if (++sinceCheck_ >= recheckEvery_) {
            sinceCheck_ = 0;
            const auto at = std::find(candidates_.begin(), candidates_.end(), chosen_);
            const auto from = at == candidates_.begin() ? at : at - 1;
            const auto to = at == candidates_.end() ? at : std::min(at + 2, candidates_.end());
            schedule(std::vector<int>(from, to), 1);
        }
        return;
    }
    if (threads != trials_.front()) {
        return; // not the step asked for
    }
    trials_.pop_front();
    const auto it = best_.find(threads);
    best_[threads] = it == best_.end() ? seconds : std::min(it->second, seconds);
    if (trials_.empty()) {
        // Ties go to fewer threads: they leave the processor to others.
        chosen_ = std::min_element(best_.begin(), best_.end(), [](const auto& a, const auto& b) {
                      return a.second < b.second;
                  })->first;
    }
}

} // namespace whisper
