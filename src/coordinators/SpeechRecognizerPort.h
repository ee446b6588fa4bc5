#pragma once

#include "common/AnyError.h"

#include <QObject>
#include <QString>

namespace quillory {

// What the recording coordinator uses of the streaming system recogniser. The signals are
// emitted on the main thread, some of them from within startRecording or stopRecording; the
// coordinator handles each on a later turn of the main thread.
class SpeechRecognizerPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    virtual void forceCleanup() = 0;
    [[nodiscard]] virtual bool isRecording() const = 0;

signals:
    void textUpdated(const QString& text);
    void errorOccurred(const AnyError& error);
    void audioLevelUpdated(float level);
    void recordingCompleted(const QString& text);
    // The microphone stopped delivering audio while recording (its device or the sound server
    // failed). The recording is still on: what was heard so far is there for the stop.
    void captureFailed(const QString& description);
};

} // namespace quillory
