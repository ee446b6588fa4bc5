#pragma once

#include "coordinators/SpeechRecognizerPort.h"

namespace quillory {

class SpeechRecognizer;

// Lets the recording coordinator drive the streaming system recogniser.
class SpeechRecognizerBridge : public SpeechRecognizerPort {
public:
    explicit SpeechRecognizerBridge(SpeechRecognizer& recognizer);

    void startRecording() override;
    void stopRecording() override;
    void forceCleanup() override;
    bool isRecording() const override;

private:
    SpeechRecognizer& recognizer_;
};

} // namespace quillory
