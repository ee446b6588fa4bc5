#pragma once

#include "whisper/CancellationToken.h"
#include "whisper/TranscriptionResult.h"

#include <future>
#include <vector>

namespace whisper {

// A transcription running on a thread of its own. Dropping the job (or cancel()) makes the
// transcription stop at its next decoder step, encoder layer or window, so that the engine is
// free for the next one; the destructor does not wait for that.
class TranscriptionJob {
public:
    TranscriptionJob() = default;
    TranscriptionJob(std::future<std::vector<TranscriptionResult>> result, CancellationToken token);
    ~TranscriptionJob();
    TranscriptionJob(TranscriptionJob&&) noexcept = default;
    TranscriptionJob& operator=(TranscriptionJob&& other) noexcept;
    TranscriptionJob(const TranscriptionJob&) = delete;
    TranscriptionJob& operator=(const TranscriptionJob&) = delete;

    bool valid() const { return result_.valid(); }
    void cancel() const;
    // Waits for the results; rethrows the transcription's Error (TranscriptionCancelled after a
    // cancel that came in time).
    std::vector<TranscriptionResult> get() { return result_.get(); }

private:
    std::future<std::vector<TranscriptionResult>> result_;
    CancellationToken token_;
};

} // namespace whisper
