#pragma once

#include "common/AudioPCMBuffer.h"
#include "common/AudioResampler.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillory {

// The audio of one recognition, appended live from the capture thread. append() copies the buffer
// into a queue and returns at once; the recogniser's worker takes it from there. endAudio() says
// no more audio will come; later appends are ignored.
//
// A request made with a kept rate converts each buffer on arrival to mono at that rate and keeps
// it as 16-bit samples, the form a recogniser that decodes at that rate needs anyway. On a starved
// machine the recogniser falls minutes behind the microphone and the audio waits here meanwhile:
// as a device's 48 kHz stereo floats it would take twelve times the memory.
class SpeechRecognitionRequest {
public:
    explicit SpeechRecognitionRequest(std::optional<int> keptRate = std::nullopt)
        : keptRate_(keptRate) {}

    enum class TaskHint { Unspecified, Dictation, Search, Confirmation };

    // Set before the request is handed to a recogniser. Punctuation and on-device recognition are
    // accepted for completeness; the decoder punctuates nothing and always runs on this machine.
    bool shouldReportPartialResults = true;
    TaskHint taskHint = TaskHint::Unspecified;
    bool requiresOnDeviceRecognition = false;
    bool addsPunctuation = false;

    // In the format appended, or mono at the kept rate.
    struct Chunk {
        AudioFormat format;
        std::vector<std::vector<float>> channels;
        int frameCount() const {
            return channels.empty() ? 0 : static_cast<int>(channels.front().size());
        }
    };
    enum class Next { Chunk, Ended, Interrupted };

    // Any thread.
    void append(const AudioPCMBuffer& buffer);
    void endAudio();
    bool isEnded() const;
    std::size_t appendedBufferCount() const { return appended_.load(); }
    // How far the recogniser has come, for whoever waits for it: the chunks it has taken, and
    // the steps it has reported while working on audio it took before.
    std::size_t progressCount() const { return taken_.load() + steps_.load(); }

    // The recogniser's side: waits for the next chunk, the end of audio, or interrupt().
    Next next(Chunk& chunk);
    // A step of work on audio already taken (decoding it again): the recogniser is not stuck.
    void reportStep() { ++steps_; }
    void interrupt();

private:
    // A chunk as the queue holds it: as appended, or (with a kept rate) as 16-bit samples.
    struct Held {
        Chunk chunk;
        std::vector<std::int16_t> samples;
    };

    void enqueue(Held held);
    // With a kept rate: queues what the converter has produced.
    void enqueueConverted();

    const std::optional<int> keptRate_;
    // Held by append() and endAudio() around the converter; the queue's mutex is taken within it.
    std::mutex convertMutex_;
    std::unique_ptr<AudioResampler> converter_;
    std::vector<float> converted_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Held> chunks_;
    bool ended_ = false;
    bool interrupted_ = false;
    std::atomic<std::size_t> appended_{0};
    std::atomic<std::size_t> taken_{0};
    std::atomic<std::size_t> steps_{0};
};

} // namespace quillory
