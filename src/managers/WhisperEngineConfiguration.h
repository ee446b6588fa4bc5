#pragma once

#include <QString>

#include <optional>

namespace quillory {

// How the recogniser asks for an engine: a variant to fetch into the model cache (downloading on),
// or the folder of a variant already there (downloading off). Settings not listed keep the
// engine's defaults.
struct WhisperEngineConfiguration {
    enum class LogLevel { None, Error, Info, Debug };

    // Variant name of the model to fetch, e.g. "openai_whisper-base".
    std::optional<QString> model;
    // Folder of a variant present in the cache.
    std::optional<QString> modelFolder;
    bool download = false;
    bool verbose = false;
    LogLevel logLevel = LogLevel::None;
    bool prewarm = false;
    bool load = false;
    bool useBackgroundDownloadSession = false;

    bool operator==(const WhisperEngineConfiguration&) const = default;
};

} // namespace quillory
