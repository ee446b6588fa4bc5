/*
 * Carries out the dictation state transitions. Every transition goes through setPhase, which
 * signals the new phase before storing it. Each transition then resets the level and, for a start
 * or a cancel, the text, each with its own signal. The log line comes last. Only startRecording
 * and startProcessing check the current phase; complete, cancel and handleError apply from any
 * phase.
 */
#include "state/RecordingState.h"

#include "common/Logger.h"
#include "common/QuilloryError.h"

namespace quillory {

RecordingState::RecordingState(QObject* parent)
    : QObject(parent) {}

void RecordingState::setPhase(RecordingPhase phase) {
    emit phaseAboutToChange(phase);
    phase_ = phase;
}

void RecordingState::setRecognizedText(const QString& text) {
    recognizedText_ = text;
    emit recognizedTextChanged(recognizedText_);
}

void RecordingState::setAudioLevel(float level) {
    audioLevel_ = level;
    emit audioLevelChanged(audioLevel_);
}

bool RecordingState::startRecording() {
    if (phase() != RecordingPhase::Idle) {
        Logger::recording().error("録音を開始できません: 現在のフェーズ = %s", toString(phase()));
        return false;
    }
    // The phase signal goes out first, so its receivers still see the previous dictation's text
    // and level; both are cleared right after it.
    setPhase(RecordingPhase::Recording);
    setRecognizedText(QString());
    setAudioLevel(0.0f);
    Logger::recording().info("状態遷移: idle → recording");
    return true;
}

void RecordingState::startProcessing() {
    if (phase() != RecordingPhase::Recording) {
        Logger::recording().error("処理を開始できません: 現在のフェーズ = %s", toString(phase()));
        return;
    }
    setPhase(RecordingPhase::Processing);
    Logger::recording().info("状態遷移: recording → processing");
}

void RecordingState::complete() {
    // Captured before the reset only for the log line.
    const RecordingPhase previous = phase();
    setPhase(RecordingPhase::Idle);
    setAudioLevel(0.0f);
    Logger::recording().info("状態遷移: %s → idle (完了)", toString(previous));
}

void RecordingState::cancel() {
    const RecordingPhase previous = phase();
    setPhase(RecordingPhase::Idle);
    setRecognizedText(QString());
    setAudioLevel(0.0f);
    Logger::recording().info("状態遷移: %s → idle (キャンセル)", toString(previous));
}

void RecordingState::handleError(const std::exception& error) {
    // An own error supplies its localized description; any other exception falls back to what(),
    // read as UTF-8.
    if (const auto* own = dynamic_cast<const QuilloryError*>(&error))
        handleError(own->localizedDescription());
    else
        handleError(QString::fromUtf8(error.what()));
}

void RecordingState::handleError(const QString& localizedDescription) {
    const RecordingPhase previous = phase();
    setPhase(RecordingPhase::Idle);
    setAudioLevel(0.0f);
    Logger::recording().error("エラーによる状態リセット: %s → idle, エラー: %s", toString(previous),
                              localizedDescription);
}

} // namespace quillory
