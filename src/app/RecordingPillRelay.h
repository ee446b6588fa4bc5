#pragma once

#include "state/RecordingPhase.h"

#include <QObject>

namespace quillory {

struct AppComponents;

// Carries the recording coordinator's news to the pill and the status item: the phase, the input
// level, a blocked start and the rewrite's streamed text; and decides when the pill is shown.
// Its connections end with it.
class RecordingPillRelay : public QObject {
    Q_OBJECT
public:
    explicit RecordingPillRelay(AppComponents& app, QObject* parent = nullptr);

    // Follows the coordinator's signals; the coordinator exists by then, the pill may not yet.
    void connectCoordinator();
    // Shown while a dictation runs, otherwise as the settings say.
    void updateFloatingPillVisibility();

private:
    void handleStateChange(RecordingPhase phase);

    AppComponents& app_;
};

} // namespace quillory
