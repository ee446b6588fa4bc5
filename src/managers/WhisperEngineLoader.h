#pragma once

#include "managers/WhisperEngineConfiguration.h"
#include "managers/WhisperTranscriber.h"

#include <memory>

namespace quillory {

// Creates engines: downloads the variant into the model cache when asked, then loads it.
class WhisperEngineLoader {
public:
    virtual ~WhisperEngineLoader() = default;

    // Blocks until the engine is ready; throws std::exception whose what() is the localized
    // description (UTF-8). Called off the main thread, possibly for several loads at once.
    virtual std::shared_ptr<WhisperTranscriber>
    load(const WhisperEngineConfiguration& configuration) = 0;
};

} // namespace quillory
