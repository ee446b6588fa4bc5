#pragma once

#include <QString>

#include <functional>

namespace quillory {

// What the recording coordinator uses of the streaming system recogniser. Callbacks may be
// called on any thread; the coordinator moves them to the main thread itself.
class SpeechRecognizerPort {
public:
    virtual ~SpeechRecognizerPort() = default;

    std::function<void(const QString&)> onTextUpdate;
    // The localized description of the failure.
    std::function<void(const QString&)> onError;
    std::function<void(float)> onAudioLevelUpdate;
    std::function<void(const QString&)> onRecordingComplete;

    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    virtual void forceCleanup() = 0;
    virtual bool isRecording() const = 0;
};

} // namespace quillory
