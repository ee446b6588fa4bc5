#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillory {

// The cepstral mean that a PocketSphinx decoder has adapted to the user's voice and microphone,
// handed on to the next decoder: a fresh one starts from the model's values, which are far from a
// real microphone's, and garbles its first utterance. One store serves every recogniser of the
// process, and its file (the values as little-endian 32-bit floats, mode 0600) keeps the mean
// across runs. A file that cannot be used is ignored and said so once. Any thread.
class CepstralMeanStore {
public:
    // Kept in `filePath`, read on first use; an empty path keeps it in memory only.
    explicit CepstralMeanStore(QString filePath);
    CepstralMeanStore(const CepstralMeanStore&) = delete;
    CepstralMeanStore& operator=(const CepstralMeanStore&) = delete;

    // The process's store, in the cache folder.
    static std::shared_ptr<CepstralMeanStore> shared();

    const QString& filePath() const { return filePath_; }

    // The latest mean of `length` values; nothing when none has been learnt (or the file holds
    // a mean of another length).
    std::optional<std::vector<float>> mean(std::size_t length);
    // Replaces the mean and writes the file at once. Values that are not finite are refused.
    void remember(const std::vector<float>& mean);

private:
    void loadLocked(std::size_t length);

    const QString filePath_;
    std::mutex mutex_;
    bool loaded_ = false;
    bool writeFailureReported_ = false;
    std::optional<std::vector<float>> mean_;
};

} // namespace quillory
