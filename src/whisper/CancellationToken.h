#pragma once

#include <atomic>
#include <memory>

namespace whisper {

// A flag shared between whoever may give up on a transcription and the transcription itself,
// which looks at it between decoder steps, encoder layers and windows. Copies share the flag.
class CancellationToken {
public:
    CancellationToken()
        : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    // Follows a flag someone else owns and sets; such a token cannot cancel by itself.
    explicit CancellationToken(std::shared_ptr<const std::atomic<bool>> flag)
        : watched_(std::move(flag)) {}

    void cancel() const {
        if (flag_) {
            flag_->store(true, std::memory_order_relaxed);
        }
    }
    bool isCancelled() const {
        return (flag_ && flag_->load(std::memory_order_relaxed)) ||
               (watched_ && watched_->load(std::memory_order_relaxed));
    }
    // Throws TranscriptionCancelled once cancelled.
    void throwIfCancelled() const;

private:
    std::shared_ptr<std::atomic<bool>> flag_;
    std::shared_ptr<const std::atomic<bool>> watched_;
};

} // namespace whisper
