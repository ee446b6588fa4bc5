#pragma once

#include "ports/WhisperModelCachePort.h"

namespace quillory {

// The settings pages' view of the model cache on disk (WhisperModelFiles). Holds nothing: every
// call reads the folders afresh. Any thread.
class WhisperModelCacheReader : public WhisperModelCachePort {
public:
    QList<WhisperModel> downloadedModels() const override;
};

} // namespace quillory
