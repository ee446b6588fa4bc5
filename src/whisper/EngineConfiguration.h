#pragma once

#include "whisper/CancellationToken.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace whisper {

// What an engine is created from: either a local folder holding a model file (downloading off),
// or a variant name to take from the model cache, downloading it when missing.
struct EngineConfiguration {
    std::optional<std::string> model;       // variant name ("tiny", ..., "distil-large-v3")
    std::optional<std::string> modelFolder; // folder holding one ggml-*.bin file
    bool download = false;
    // Cache root holding one folder per variant; absent: WhisperEngine::defaultModelRoot().
    std::optional<std::string> downloadFolder;
    // Replaces the public download address (for tests only: files are then verified by a parse).
    std::optional<std::string> downloadBase;
    int threads = 0; // 0: ThreadPool::defaultThreads() (physical cores, at most 8)
    bool verbose = false;
    bool prewarm = true;
    bool load = true;
    // Bytes received and expected (0 while unknown) while a variant downloads.
    std::function<void(uint64_t, uint64_t)> downloadProgress;
    // Gives up the creation: looked at while the variant downloads, before each tensor of the
    // model and between the steps that follow. Creation then throws LoadCancelled, having freed
    // what it held and removed a partial download.
    CancellationToken cancel;
};

} // namespace whisper
