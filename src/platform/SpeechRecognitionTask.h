#pragma once

#include <functional>

namespace quillory {

// A running recognition. After cancel() its handler is never called again.
class SpeechRecognitionTask {
public:
    virtual ~SpeechRecognitionTask() = default;
    // Main thread.
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
    // Main thread. Calls `handler` once, on the main thread, when the recogniser has taken the
    // whole audio of its ended request (a later turn of the main thread if it already has); what
    // is left then is the decoder's last step. Never after a cancel.
    virtual void whenAllAudioTaken(std::function<void()> handler) = 0;
};

} // namespace quillory
