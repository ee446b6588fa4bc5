/*
 * Reads the port's downloaded models afresh on each call and hands QML their raw value strings.
 */
#include "views/WhisperModelCache.h"

#include "ports/WhisperModelCachePort.h"
#include "views/WhisperModelChoices.h"

namespace quillory {

QStringList WhisperModelCache::downloadedModels() const {
    return WhisperModelChoices::rawValues(port_.downloadedModels());
}

} // namespace quillory
