#pragma once

#include "whisper/CancellationToken.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace whisper {

// Fetches model files over HTTP(S) into a variant folder so that the folder never holds a
// partial model under its final name: the body goes to a temporary file beside it
// ("<file name>.download-XXXXXX"), is verified (SHA-1 when one is known, else a full parse of the
// file), and is renamed into place. A download holds an exclusive lock (flock) on its temporary
// file while it runs, which is how a sweep tells the file of a running download, in this process
// or another, from one that a download cut short left behind.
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
    // returns at once. Throws Error on any failure and LoadCancelled once `cancel` is cancelled
    // (looked at while the body arrives or stalls, about once a second at least, and during the
    // verification), leaving no file at `destination` and no temporary file either way.
    static void download(const Source& source, const std::string& destination,
                         const Progress& progress = {}, const CancellationToken& cancel = {});

    // Removes the temporary files of downloads ("ggml-*.bin.download-*") in `folder` and in the
    // folders right below it that no running download holds: what downloads cut short by the end
    // of a run left behind. Returns how many it removed.
    static int removeAbandonedDownloads(const std::string& folder);

    // Hex SHA-1 of a file; throws Error when it cannot be read, LoadCancelled once `cancel` is
    // cancelled.
    static std::string sha1OfFile(const std::string& path, const CancellationToken& cancel = {});
};

} // namespace whisper
