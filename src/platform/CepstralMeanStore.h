#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillory {

class SerialQueue;

// The cepstral mean that a PocketSphinx decoder has adapted to the user's voice and microphone,
// handed on to the next decoder: a fresh one starts from the model's values, which are far from a
// real microphone's, and garbles its first utterance. One store serves every recogniser of the
// process, and its file (the values as little-endian 32-bit floats, mode 0600) keeps the mean
// across runs. A file that cannot be used is ignored and said so once. Any thread.
//
// The file is only a cache, so only a regular file of exactly the mean's size is read, opened
// without blocking and without following a link: a pipe there would hold the decoder's worker
// for good, and a link would have any file it names taken for the mean.
// Writes run on a thread of the store's own, so that a slow disk never holds up the text.
class CepstralMeanStore {
public:
    // Kept in `filePath`, read on first use; an empty path keeps it in memory only.
    explicit CepstralMeanStore(QString filePath);
    // Waits for the write under way.
    ~CepstralMeanStore();
    CepstralMeanStore(const CepstralMeanStore&) = delete;
    CepstralMeanStore& operator=(const CepstralMeanStore&) = delete;

    // The process's store, in the cache folder.
    static std::shared_ptr<CepstralMeanStore> shared();

    const QString& filePath() const { return filePath_; }

    // The latest mean of `length` values; nothing when none has been learnt (or the file holds
    // a mean of another length).
    std::optional<std::vector<float>> mean(std::size_t length);
    // Replaces the mean at once and has the file written in the background; when several come
    // faster than the disk takes them, only the latest is written. Values that are not finite
    // are refused.
    void remember(const std::vector<float>& mean);
    // Waits until every mean handed in so far is on disk (or its failure said).
    void waitForWrites();
    // Takes up what writes that the end of an earlier run cut short left beside the file
    // (PrivateFile::takeUpLeftovers): a whole mean newer than the file was the latest one
    // learnt. Once per store: the program does it at start, whether or not the system recogniser
    // will read the mean; otherwise the first read or write does.
    void takeUpLeftovers();

private:
    void loadLocked(std::size_t length);
    void takeUpLeftoversLocked();
    // The writer's thread: writes the latest mean.
    void writeLatest();

    const QString filePath_;
    std::mutex mutex_;
    bool loaded_ = false;
    bool leftoversTakenUp_ = false;
    std::optional<std::vector<float>> mean_;
    bool writeQueued_ = false;
    bool writeFailureReported_ = false; // the writer's thread only
    // Made with the first write; last, so that it ends (and finishes its write) first.
    std::unique_ptr<SerialQueue> writer_;
};

} // namespace quillory
