/*
 * Answers the settings' cache port by delegating to WhisperModelFiles, which reads the disk on
 * every call.
 */
#include "managers/WhisperModelCacheReader.h"

#include "managers/WhisperModelFiles.h"

namespace quillory {

QList<WhisperModel> WhisperModelCacheReader::downloadedModels() const {
    return WhisperModelFiles::downloadedModels();
}

} // namespace quillory
