#include "coordinators/DictationNotices.h"

#include "common/MainThread.h"
#include "state/RecordingState.h"

#include <utility>

namespace quillory {

const QString DictationNotices::cutOffReason = QStringLiteral("録音が途中で中断");
const QString DictationNotices::unsavedReason = QStringLiteral("履歴に保存できず");

DictationNotices::DictationNotices(RecordingState& state)
    : state_(state) {
    connect(&state_, &RecordingState::phaseAboutToChange, this, [this](RecordingPhase phase) {
        if (phase == RecordingPhase::Idle && (cutOff_ != 0 || unsavedWaiting_))
            tellWhenIdle();
    });
}

DictationNotices::~DictationNotices() {
    alive_.reset();
}

void DictationNotices::recordingCutOff(std::uint64_t dictation) {
    cutOff_ = dictation;
}

void DictationNotices::saveReported(bool saved) {
    if (saved) {
        // The spell is over; a failure told before it stays told, one still waiting is moot.
        unsavedTold_ = false;
        unsavedWaiting_ = false;
        return;
    }
    if (unsavedTold_ || unsavedWaiting_)
        return;
    unsavedWaiting_ = true;
    if (state_.phase() == RecordingPhase::Idle)
        tellWhenIdle();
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
    if (std::exchange(unsavedWaiting_, false) && !ending) {
        unsavedTold_ = true;
        emit unsavedTold(unsavedReason);
    }
}

} // namespace quillory
