#include "platform/SpeechRecognitionRequest.h"

namespace quillory {

void SpeechRecognitionRequest::append(const AudioPCMBuffer& buffer) {
    if (!buffer.floatChannelData || buffer.frameLength <= 0)
        return;
    Chunk chunk;
    chunk.format = buffer.format;
    const int channels = std::max(1, buffer.format.channelCount);
    chunk.channels.reserve(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        chunk.channels.emplace_back(buffer.floatChannelData[c],
                                    buffer.floatChannelData[c] + buffer.frameLength);
    {
        std::lock_guard lock(mutex_);
        if (ended_)
            return;
        chunks_.push_back(std::move(chunk));
    }
    ++appended_;
    wake_.notify_one();
}

void SpeechRecognitionRequest::endAudio() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    wake_.notify_all();
}

bool SpeechRecognitionRequest::isEnded() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void SpeechRecognitionRequest::interrupt() {
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    wake_.notify_all();
}

SpeechRecognitionRequest::Next SpeechRecognitionRequest::next(Chunk& chunk) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return interrupted_ || ended_ || !chunks_.empty(); });
    if (interrupted_)
        return Next::Interrupted;
    if (!chunks_.empty()) {
        chunk = std::move(chunks_.front());
        chunks_.pop_front();
        ++taken_;
        return Next::Chunk;
    }
    return Next::Ended;
}

} // namespace quillory
