#pragma once

namespace quillory {

// A running recognition. After cancel() its handler is never called again.
class SpeechRecognitionTask {
public:
    virtual ~SpeechRecognitionTask() = default;
    // Main thread.
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

} // namespace quillory
