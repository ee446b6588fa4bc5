#pragma once

#include "common/QuilloryError.h"
#include "managers/WhisperEngineLoader.h"
#include "managers/WhisperModelLoaderQueue.h"
#include "managers/WhisperRecognizerState.h"
#include "models/WhisperModel.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillory {

// Keeps the Whisper recogniser's model loaded: downloads it into the model cache first when it is
// not there, builds the engine in the background and puts it into the shared state, with the
// loading phases and a progress the settings can show. Loads run one at a time: a load replaced
// by a newer one (or by an unload) is stopped at its next step and dropped, and the newer one
// starts once the replaced one has freed what it held. Main thread; every callback is called
// there.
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
    // Drops the model and stops the load in progress, if any.
    void unload();
    // For the end of the program: stops the load in progress (which then neither installs nor
    // reports anything) and waits until it has ended, at most `timeout`, so that a download it
    // cut short has removed its partial file. The model in use stays. True when no load runs any
    // more.
    bool shutdown(std::chrono::milliseconds timeout);

private:
    void finish(const QString& name, std::uint64_t generation, bool wasDownloading,
                WhisperModelLoaderQueue::Outcome outcome, const QString& failure, const Done& done);
    // Makes no load the current one.
    void forgetLoad();
    void scheduleDownloadTick(const QString& name, std::uint64_t generation, double progress);
    void reportProgress(double progress, const QString& status);
    WhisperModelLoadingPhase loadingPhase() const;

    std::shared_ptr<WhisperRecognizerState> state_;
    WhisperModelLoaderQueue queue_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillory
