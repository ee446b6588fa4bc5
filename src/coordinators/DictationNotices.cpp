#include "coordinators/DictationNotices.h"

#include "common/MainThread.h"
#include "state/RecordingState.h"

#include <utility>

namespace quillory {

const QString DictationNotices::cutOffReason = QStringLiteral("録音が途中で中断");

DictationNotices::DictationNotices(RecordingState& state)
    : state_(state) {
    connect(&state_, &RecordingState::phaseAboutToChange, this, [this](RecordingPhase phase) {
        if (phase == RecordingPhase::Idle && cutOff_ != 0)
            tellWhenIdle();
    });
}

DictationNotices::~DictationNotices() {
    alive_.reset();
}

void DictationNotices::recordingCutOff(std::uint64_t dictation) {
    cutOff_ = dictation;
}

void DictationNotices::tellWhenIdle() {
    // The phase is published before it is stored: the pill reads it on a later turn.
    std::weak_ptr<int> alive = alive_;
    MainThread::post([this, alive] {
        if (alive.lock())
            tell();
    });
}

void DictationNotices::tell() {
    if (state_.phase() != RecordingPhase::Idle)
        return; // a new dictation started meanwhile: told once it is over
    const bool ending = isEnding && isEnding();
    if (const std::uint64_t dictation = std::exchange(cutOff_, 0);
        dictation != 0 && !ending && !(isDropped && isDropped(dictation)))
        emit cutOffTold(cutOffReason);
}

} // namespace quillory
