#pragma once

#include "models/AppSettings.h"
#include "models/WhisperModelStatus.h"

#include <QString>

#include <cstdint>

namespace quillory {

struct AppComponents;

// Loads the chosen Whisper model when the engine needs it and after a change of model, and shows
// each load's progress and outcome on the pill and, through the load status, on the general page.
class WhisperModelLoadController {
public:
    explicit WhisperModelLoadController(AppComponents& app);

    // Follows the recogniser's progress and completion, and the general page's retry.
    void observeRecognizer();
    void loadWhisperModelIfNeeded();
    // The settings' delivered record chose `model`: reload it when the Whisper engine is in use.
    void handleModelChange(WhisperModel model, const AppSettings& settings);
    WhisperModelStatus status() const;

private:
    // Shows the loading pill and loads the chosen model (after unloading the current one).
    void startModelLoad(bool unloadFirst);
    void setModelStatus(WhisperModelStatus::Phase phase, double progress = 0,
                        const QString& failureReason = {});

    AppComponents& app_;
    bool isWhisperModelLoaded_ = false;
    // Numbers the model loads; a load that failed or was replaced no longer matches, and its
    // reports are dropped.
    std::uint64_t modelLoadGeneration_ = 0;
};

} // namespace quillory
