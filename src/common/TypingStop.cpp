#include "common/TypingStop.h"

#include <atomic>

namespace quillory {

namespace {

// Lock-free, so a signal handler may store to it.
std::atomic<bool> stopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

void TypingStop::request() noexcept {
    stopped.store(true);
}

bool TypingStop::requested() noexcept {
    return stopped.load();
}

void TypingStop::clearForTesting() noexcept {
    stopped.store(false);
}

} // namespace quillory
