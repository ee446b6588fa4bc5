#pragma once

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
class PocketSphinxRecognizer : public StreamingRecognizer {
public:
    // The folder holding the acoustic model ("en-us"), the language model and the dictionary.
    static QString defaultModelFolder();
    static bool hasModel(const QString& modelFolder);

    explicit PocketSphinxRecognizer(QString modelFolder = defaultModelFolder());
    ~PocketSphinxRecognizer() override;

    QString localeIdentifier() const override { return QStringLiteral("en-US"); }
    bool isAvailable() const override { return true; }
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
