/*
 * Accumulates elapsed time per named decoder operation, keyed by the name's text, in the order the
 * names first appear.
 */
#include "whisper/DecoderProfile.h"

#include <algorithm>

namespace whisper {

void DecoderProfile::start() {
    ++steps_;
    last_ = Clock::now();
}

void DecoderProfile::mark(const char* op) {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    // The std::string key compares by contents, so equal names passed through different pointers
    // share one total.
    const auto found = std::find_if(totals_.begin(), totals_.end(),
                                    [op](const auto& entry) { return entry.first == op; });
    if (found == totals_.end()) {
        totals_.emplace_back(op, seconds);
    } else {
        found->second += seconds;
    }
}

void DecoderProfile::clear() {
    totals_.clear();
    steps_ = 0;
}

} // namespace whisper
