#pragma once

#include "managers/WhisperEngineLoader.h"

#include <QString>

#include <optional>

namespace quillory {

// Loads our own Whisper engine (src/whisper). A variant to fetch is downloaded into its folder of
// the model cache (named by the variant name) and then loaded from there; a present variant is
// loaded from its folder.
class LocalWhisperEngineLoader : public WhisperEngineLoader {
public:
    // `cacheRoot` empty: the recogniser's model cache. `downloadBase` replaces the public
    // download address; for tests only.
    explicit LocalWhisperEngineLoader(QString cacheRoot = {},
                                      std::optional<QString> downloadBase = std::nullopt);

    std::shared_ptr<WhisperTranscriber>
    load(const WhisperEngineConfiguration& configuration,
         std::shared_ptr<const std::atomic<bool>> cancelled) override;

private:
    QString cacheRoot_;
    std::optional<QString> downloadBase_;
};

} // namespace quillory
