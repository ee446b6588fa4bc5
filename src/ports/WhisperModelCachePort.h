#pragma once

#include "models/WhisperModel.h"

#include <QList>

namespace quillory {

// The local Whisper model cache as the settings pages reach it.
class WhisperModelCachePort {
public:
    virtual ~WhisperModelCachePort() = default;
    // The models whose files are complete in the cache, in declaration order; read afresh on
    // every call.
    virtual QList<WhisperModel> downloadedModels() const = 0;
};

} // namespace quillory
