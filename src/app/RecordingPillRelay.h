#pragma once

#include "common/Scheduler.h"
#include "state/RecordingPhase.h"

#include <QObject>
#include <QString>

namespace quillory {

struct AppComponents;

// Carries the recording coordinator's news to the pill and the status item: the phase, the input
// level, a blocked start, a lost dictation, a recording its microphone cut off, a text the history
// could not store, a text held back by a keyboard held elsewhere and the rewrite's streamed text;
// and decides when the pill is shown. Its connections end with it.
class RecordingPillRelay : public QObject {
    Q_OBJECT
public:
    explicit RecordingPillRelay(AppComponents& app, QObject* parent = nullptr);

    // Follows the coordinator's signals; the coordinator exists by then, the pill may not yet.
    void connectCoordinator();
    // Shown while a dictation runs, otherwise as the settings say.
    void updateFloatingPillVisibility();

    // How long the pill says why a dictation was lost, cut off, not stored or its text not
    // inserted.
    static constexpr double failureSeconds = 2.0;

private:
    void handleStateChange(RecordingPhase phase);
    // Tells `reason` on the pill for a moment, unless a new recording already shows its own
    // state.
    void showFailure(const QString& reason);

    AppComponents& app_;
    // The end of the failure message shown last: a later message restarts it, so that each one
    // keeps the pill for its whole time.
    TimerHandle failureEnd_;
};

} // namespace quillory
