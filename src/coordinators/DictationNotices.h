#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace quillory {

class RecordingState;

// What the pill is told of dictations beyond their phases: that a recording's microphone cut it
// off, and that the history could not store a text, once for each spell of failed saves (told
// again after a save has succeeded and another then fails). The pill shows such a message only
// while no dictation runs, so each waits for the idle phase. Main thread only.
class DictationNotices : public QObject {
    Q_OBJECT
public:
    explicit DictationNotices(RecordingState& state);
    ~DictationNotices() override;

    // What the pill says of each.
    static const QString cutOffReason;
    static const QString unsavedReason;

    // Whether nothing more is to be said of `dictation` (cancelled, lost and told so, or
    // replaced); set by the owner.
    std::function<bool(std::uint64_t dictation)> isDropped;
    // Whether the program is ending: then nothing is told.
    std::function<bool()> isEnding;

    // The microphone of `dictation` stopped midway through its recording.
    void recordingCutOff(std::uint64_t dictation);
    bool isCutOff(std::uint64_t dictation) const { return cutOff_ == dictation && cutOff_ != 0; }
    // The history reported a save: stored (or kept safe), or not.
    void saveReported(bool saved);

signals:
    void cutOffTold(const QString& reason);
    void unsavedTold(const QString& reason);

private:
    // On a later turn, once the phase is idle: tells what waits.
    void tellWhenIdle();
    void tell();

    RecordingState& state_;
    // The dictation cut off by its microphone, told once it is over; 0: none.
    std::uint64_t cutOff_ = 0;
    // A failed save waits to be told; the current spell of failed saves has been told.
    bool unsavedWaiting_ = false;
    bool unsavedTold_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillory
