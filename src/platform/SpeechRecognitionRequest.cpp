/*
 * Queues captured audio for one recognition behind a mutex and a condition variable. append() and
 * endAudio() produce from any thread, and next() consumes on the recogniser's thread. With a kept
 * rate, each buffer passes through an AudioResampler under convertMutex_ and is stored as 16-bit
 * mono, which next() widens back to floats. Without one, the planar float channels are copied as
 * they are.
 */
#include "platform/SpeechRecognitionRequest.h"

#include <algorithm>
#include <cmath>

namespace quillory {

void SpeechRecognitionRequest::append(const AudioPCMBuffer& buffer) {
    // Buffers without data or frames are dropped and not counted.
    if (!buffer.floatChannelData || buffer.frameLength <= 0)
        return;
    const int channels = std::max(1, buffer.format.channelCount);
    if (keptRate_) {
        std::lock_guard convert(convertMutex_);
        // Checked under convertMutex_, which endAudio() holds while it flushes and sets ended_, so
        // no buffer reaches the converter after its final flush.
        if (isEnded())
            return;
        // A device changed mid-recording ends the stream of the one before.
        if (!converter_ || converter_->inputRate() != std::round(buffer.format.sampleRate) ||
            converter_->inputChannels() != channels) {
            // The old converter's held-back tail is queued before the converter is replaced.
            if (converter_)
                converter_->flush(converted_);
            converter_ =
                std::make_unique<AudioResampler>(buffer.format.sampleRate, channels, *keptRate_);
        }
        converter_->process(buffer.floatChannelData, buffer.frameLength, converted_);
        enqueueConverted();
        return;
    }
    Held held;
    held.chunk.format = buffer.format;
    held.chunk.channels.reserve(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        held.chunk.channels.emplace_back(buffer.floatChannelData[c],
                                         buffer.floatChannelData[c] + buffer.frameLength);
    enqueue(std::move(held));
}

void SpeechRecognitionRequest::enqueueConverted() {
    if (converted_.empty())
        return;
    Held held;
    held.chunk.format = {static_cast<double>(*keptRate_), 1};
    held.samples.resize(converted_.size());
    std::transform(converted_.begin(), converted_.end(), held.samples.begin(), [](float v) {
        // NaN and infinities become silence. For example, 0.5 gives lround(16383.5) = 16384, and
        // 1.5 clamps to 32767.
        const float clamped = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
        return static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
    });
    converted_.clear();
    enqueue(std::move(held));
}

void SpeechRecognitionRequest::enqueue(Held held) {
    {
        std::lock_guard lock(mutex_);
        // Chunks that arrive after endAudio() are discarded, and appended_ counts only the ones
        // queued.
        if (ended_)
            return;
        chunks_.push_back(std::move(held));
    }
    ++appended_;
    wake_.notify_one();
}

void SpeechRecognitionRequest::endAudio() {
    {
        std::lock_guard convert(convertMutex_);
        // What the converter holds back for the samples after it is the recording's end.
        if (converter_) {
            converter_->flush(converted_);
            enqueueConverted();
        }
        // Taken inside convertMutex_, the same order append() uses, so the two locks cannot
        // deadlock.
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
    Held held;
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return interrupted_ || ended_ || !chunks_.empty(); });
        // An interrupt wins even over queued chunks. Chunks queued before the end are still handed
        // out, and Ended comes only once the queue is empty.
        if (interrupted_)
            return Next::Interrupted;
        if (chunks_.empty())
            return Next::Ended;
        held = std::move(chunks_.front());
        chunks_.pop_front();
        ++taken_;
    }
    chunk = std::move(held.chunk);
    if (!held.samples.empty()) {
        // Widening happens outside the lock; for example, 16384 becomes about 0.50002.
        chunk.channels.assign(1, std::vector<float>(held.samples.size()));
        std::transform(held.samples.begin(), held.samples.end(), chunk.channels.front().begin(),
                       [](std::int16_t v) { return static_cast<float>(v) / 32767.0f; });
    }
    return Next::Chunk;
}

} // namespace quillory
