#pragma once

#include "platform/CepstralMeanStore.h"
#include "platform/StreamingRecognizer.h"

#include <memory>
#include <mutex>
#include <vector>

namespace quillory {

class SerialQueue;

// The streaming recogniser on PocketSphinx with Debian's US English model. One decoder per
// recogniser, created on its worker thread by prepare() or else by the first recognition, and
// reused; loads and recognitions run one after another on that thread. Audio of any format is
// converted to 16 kHz mono first.
//
// The decoder normalises its features by a mean it learns only from finished utterances, so a
// fresh one starts far off. It starts from the mean of `means` when there is one; until it has
// learnt its own, an utterance's first seconds are decoded twice (ended after kWarmUpSeconds, or at
// the end of a shorter one, and fed again from the start), and the mean then follows the rest of
// that utterance as it arrives. After each utterance with words, its mean goes to `means`.
//
// A dictation is decoded as a row of utterances whose texts are joined. The decoder's tables grow
// with an utterance (about 10 MB a minute) and stay at their largest size while it lives, and the
// last pass at an utterance's end goes over all of it again: as one utterance, ten minutes of
// dictation held a hundred megabytes for good and made the text wait for a second decoding of the
// whole recording. So an utterance ends at the first pause once it holds `pauseAfterSeconds` of
// speech, and without a pause after `longestSeconds` of it.
class PocketSphinxRecognizer : public StreamingRecognizer {
public:
    // Seconds of speech, as the decoder counts them: frames it decodes, with pauses removed.
    struct Stretch {
        double pauseAfterSeconds = 10.0;
        double longestSeconds = 30.0;
    };

    // The folder holding the acoustic model ("en-us"), the language model and the dictionary.
    static QString defaultModelFolder();
    static bool hasModel(const QString& modelFolder);

    // How much audio the pass that teaches a fresh decoder its mean decodes twice. With the mean
    // following the rest of the utterance, 2 s serve as well as 3 s; at the end of a short
    // utterance the pass counts against the 3 s the final result is given, and on a busy machine
    // decoding runs at up to 0.8 x real time.
    static constexpr double kWarmUpSeconds = 2.0;

    explicit PocketSphinxRecognizer(
        QString modelFolder = defaultModelFolder(),
        std::shared_ptr<CepstralMeanStore> means = CepstralMeanStore::shared());
    PocketSphinxRecognizer(QString modelFolder, std::shared_ptr<CepstralMeanStore> means,
                           Stretch stretch);
    ~PocketSphinxRecognizer() override;

    QString localeIdentifier() const override { return QStringLiteral("en-US"); }
    bool isAvailable() const override { return true; }
    std::optional<int> decodingRate() const override;
    void setAvailabilityHandler(AvailabilityHandler handler) override;
    void prepare() override;
    std::shared_ptr<SpeechRecognitionTask>
    recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                    ResultHandler handler) override;

    struct Decoder;
    class Task;

private:
    // In this order: the decoder, with its model folder, is complete before the worker starts.
    std::shared_ptr<Decoder> decoder_;
    Stretch stretch_;
    std::unique_ptr<SerialQueue> queue_;
    bool prepareQueued_ = false; // main thread
    std::mutex tasksMutex_;
    std::vector<std::weak_ptr<Task>> tasks_;
};

// Serves the PocketSphinx model for "en-US" (and every other spelling of US English).
class PocketSphinxProvider : public StreamingRecognizerProvider {
public:
    std::shared_ptr<StreamingRecognizer> create(const QString& localeIdentifier) override;
    std::shared_ptr<StreamingRecognizer> createDefault() override;
    bool hasAnyModel() override;
};

} // namespace quillory
