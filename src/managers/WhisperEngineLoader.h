#pragma once

#include "managers/WhisperEngineConfiguration.h"
#include "managers/WhisperTranscriber.h"

#include <atomic>
#include <memory>

namespace quillory {

// Creates engines: downloads the variant into the model cache when asked, then loads it.
class WhisperEngineLoader {
public:
    virtual ~WhisperEngineLoader() = default;

    // Blocks until the engine is ready; throws std::exception whose what() is the localized
    // description (UTF-8). Once `cancelled` turns true the load gives up at its next step (the
    // next tensor of the model, or the next moment of a download) and throws, having freed what it
    // held and removed a partial download. Called off the main thread, one load at a time.
    virtual std::shared_ptr<WhisperTranscriber>
    load(const WhisperEngineConfiguration& configuration,
         std::shared_ptr<const std::atomic<bool>> cancelled) = 0;
};

} // namespace quillory
