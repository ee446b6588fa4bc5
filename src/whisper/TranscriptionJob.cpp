/*
 * Ties the future of a detached transcription to its cancellation token. The destructor, cancel()
 * and move assignment cancel the token only while the future is still valid, so a job whose
 * results were taken, or that was moved from, cancels nothing.
 */
#include "whisper/TranscriptionJob.h"

namespace whisper {

TranscriptionJob::TranscriptionJob(std::future<std::vector<TranscriptionResult>> result,
                                   CancellationToken token)
    : result_(std::move(result))
    , token_(std::move(token)) {}

TranscriptionJob::~TranscriptionJob() {
    if (result_.valid()) {
        token_.cancel();
    }
}

void TranscriptionJob::cancel() const {
    if (result_.valid()) {
        token_.cancel();
    }
}

TranscriptionJob& TranscriptionJob::operator=(TranscriptionJob&& other) noexcept {
    if (this != &other) {
        // The job being replaced counts as dropped, so its transcription is cancelled before this
        // one takes over the other job's future and token.
        if (result_.valid()) {
            token_.cancel();
        }
        result_ = std::move(other.result_);
        token_ = std::move(other.token_);
    }
    return *this;
}

} // namespace whisper
