#pragma once

#include "common/Published.h"
#include "state/RecordingPhase.h"

#include <QString>

#include <exception>

namespace quillory {

// The one recording state of the program: the phase of the current dictation, its latest
// recognised text and the microphone level. The phase changes only through the transition
// operations, each of which logs what it did or why it refused; the recording coordinator writes
// the text and the level directly. Main thread only.
class RecordingState {
public:
    RecordingState() = default;
    RecordingState(const RecordingState&) = delete;
    RecordingState& operator=(const RecordingState&) = delete;

    RecordingPhase phase() const { return phase_.get(); }
    [[nodiscard]] Subscription subscribePhase(Published<RecordingPhase>::Subscriber subscriber) {
        return phase_.subscribe(std::move(subscriber));
    }

    // Partial text while the system recogniser listens, then the final recognised text.
    Published<QString> recognizedText;
    // Within 0...1; back to 0 whenever the state returns to idle or a recording starts.
    Published<float> audioLevel{0.0f};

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

private:
    Published<RecordingPhase> phase_{RecordingPhase::Idle};
};

} // namespace quillory
