#pragma once

#include "common/QuilloryError.h"
#include "managers/WhisperEngineLoader.h"
#include "managers/WhisperRecognizerState.h"
#include "models/WhisperModel.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillory {

// Keeps the Whisper recogniser's model loaded: downloads it into the model cache first when it is
// not there, builds the engine in the background and puts it into the shared state, with the
// loading phases and a progress the settings can show. A load replaced by a newer one before it
// ends is dropped. Main thread; every callback is called there.
class WhisperModelLoader {
public:
    using Done = std::function<void(std::optional<QuilloryError>)>;

    WhisperModelLoader(std::shared_ptr<WhisperRecognizerState> state,
                       std::shared_ptr<WhisperEngineLoader> engineLoader);
    WhisperModelLoader(const WhisperModelLoader&) = delete;
    WhisperModelLoader& operator=(const WhisperModelLoader&) = delete;

    std::function<void(double, const QString&)> onProgress;
    std::function<void()> onLoaded;

    // Loads `model` in the background; `language` (nothing: automatic detection) becomes the
    // decoding language. `done` runs on the main thread when the load has ended: nothing on
    // success (also for a load that was superseded, or refused as a duplicate), else
    // modelLoadFailed with the engine's description.
    void load(WhisperModel model, const std::optional<QString>& language, Done done);
    void unload();

private:
    void finish(const QString& name, std::uint64_t generation, bool wasDownloading,
                std::shared_ptr<WhisperTranscriber> engine, std::optional<QString> failure,
                const Done& done);
    void scheduleDownloadTick(const QString& name, std::uint64_t generation, double progress);
    void reportProgress(double progress, const QString& status);
    WhisperModelLoadingPhase loadingPhase() const;

    std::shared_ptr<WhisperRecognizerState> state_;
    std::shared_ptr<WhisperEngineLoader> engineLoader_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillory
