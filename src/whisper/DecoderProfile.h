#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace whisper {

// Where the time of the decoder's steps goes, by operation, for the benchmark. The decoder
// calls start() at the beginning of a step and mark(op) after each operation; the time since
// the previous mark is added to op's total. Operations keep the order of their first mark.
class DecoderProfile {
public:
    void start();
    void mark(const char* op);

    // (operation, seconds summed over every step) in the order of the first mark.
    const std::vector<std::pair<std::string, double>>& totals() const { return totals_; }
    int steps() const { return steps_; }
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<std::string, double>> totals_;
    Clock::time_point last_;
    int steps_ = 0;
};

} // namespace whisper
