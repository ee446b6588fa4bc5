#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace whisper {

// Fetches model files over HTTP(S) into a variant folder so that the folder never holds a
// partial model under its final name: the body goes to a temporary file beside it, is verified
// (SHA-1 when one is known, else a full parse of the file), and is renamed into place.
class ModelDownloader {
public:
    // bytesReceived, bytesTotal (0 while unknown).
    using Progress = std::function<void(uint64_t, uint64_t)>;

    struct Source {
        std::string url;
        std::optional<std::string> sha1; // lower-case hex
    };

    // Public address and checksum of a variant, or, when `base` is given (tests), base/file
    // name verified by a parse. Throws Error for an unknown variant.
    static Source sourceFor(const std::string& variant, const std::optional<std::string>& base);
    static bool isKnownVariant(const std::string& variant);
    // "ggml-<variant>.bin".
    static std::string fileName(const std::string& variant);

    // Downloads `source` to `destination` (whose folder is created). Downloads of the same
    // destination in this process run one at a time; a later one finds the file present and
    // returns at once. Throws Error on any failure, leaving no file at `destination`.
    static void download(const Source& source, const std::string& destination,
                         const Progress& progress = {});

    // Hex SHA-1 of a file; throws Error when it cannot be read.
    static std::string sha1OfFile(const std::string& path);
};

} // namespace whisper
