/*
 * Answers the model cache port with the recogniser's static list of downloaded models.
 */
#include "app/WhisperModelCacheBridge.h"

#include "managers/WhisperRecognizer.h"

namespace quillory {

QList<WhisperModel> WhisperModelCacheBridge::downloadedModels() const {
    return WhisperRecognizer::downloadedModels();
}

} // namespace quillory
