#pragma once

#include "state/RecordingPhase.h"

#include <QObject>
#include <QString>

#include <exception>

namespace quillory {

// The one recording state of the program: the phase of the current dictation, its latest
// recognised text and the microphone level. The phase changes only through the transition
// operations, each of which logs what it did or why it refused, after every value it assigns is
// signalled; the recording coordinator writes the text and the level directly. Every assignment
// is signalled, also one that leaves the value as it was: idle → idle is a transition too.
// Main thread only.
class RecordingState : public QObject {
    Q_OBJECT
    // Partial text while the system recogniser listens, then the final recognised text.
    Q_PROPERTY(QString recognizedText READ recognizedText WRITE setRecognizedText NOTIFY
                   recognizedTextChanged)
    // Within 0...1; back to 0 whenever the state returns to idle or a recording starts.
    Q_PROPERTY(float audioLevel READ audioLevel WRITE setAudioLevel NOTIFY audioLevelChanged)

public:
    explicit RecordingState(QObject* parent = nullptr);

    RecordingPhase phase() const { return phase_; }
    const QString& recognizedText() const { return recognizedText_; }
    void setRecognizedText(const QString& text);
    float audioLevel() const { return audioLevel_; }
    void setAudioLevel(float level);

    // idle → recording with an empty text and a level of 0; false when a dictation is running.
    bool startRecording();
    // recording → processing; refused in any other phase.
    void startProcessing();
    // Any phase → idle, keeping the recognised text.
    void complete();
    // Any phase → idle, clearing the recognised text.
    void cancel();
    // Any phase → idle, keeping the text; logs the error's description.
    void handleError(const std::exception& error);
    void handleError(const QString& localizedDescription);

signals:
    // Every performed transition, before the phase is stored: phase() still reads the phase it
    // leaves, so a receiver that needs the new one takes `phase`.
    void phaseAboutToChange(RecordingPhase phase);
    void recognizedTextChanged(const QString& text);
    void audioLevelChanged(float level);

private:
    void setPhase(RecordingPhase phase);

    RecordingPhase phase_ = RecordingPhase::Idle;
    QString recognizedText_;
    float audioLevel_ = 0.0f;
};

} // namespace quillory
