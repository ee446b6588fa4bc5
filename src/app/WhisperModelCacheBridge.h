#pragma once

#include "ports/WhisperModelCachePort.h"

namespace quillory {

// Lets the settings pages read the Whisper recogniser's model cache.
class WhisperModelCacheBridge : public WhisperModelCachePort {
public:
    QList<WhisperModel> downloadedModels() const override;
};

} // namespace quillory
