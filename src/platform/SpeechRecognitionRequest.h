#pragma once

#include "common/AudioPCMBuffer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace quillory {

// The audio of one recognition, appended live from the capture thread. append() copies the buffer
// into a queue and returns at once; the recogniser's worker takes it from there. endAudio() says
// no more audio will come; later appends are ignored.
class SpeechRecognitionRequest {
public:
    enum class TaskHint { Unspecified, Dictation, Search, Confirmation };

    // Set before the request is handed to a recogniser. Punctuation and on-device recognition are
    // accepted for completeness; the decoder punctuates nothing and always runs on this machine.
    bool shouldReportPartialResults = true;
    TaskHint taskHint = TaskHint::Unspecified;
    bool requiresOnDeviceRecognition = false;
    bool addsPunctuation = false;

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
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Chunk> chunks_;
    bool ended_ = false;
    bool interrupted_ = false;
    std::atomic<std::size_t> appended_{0};
    std::atomic<std::size_t> taken_{0};
    std::atomic<std::size_t> steps_{0};
};

} // namespace quillory
