#pragma once

#include "common/SystemError.h"
#include "platform/SpeechRecognitionRequest.h"
#include "platform/SpeechRecognitionResult.h"
#include "platform/SpeechRecognitionTask.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillory {

class StreamingRecognizerProvider;

// A speech recogniser for one locale that turns a live request into partial results while audio
// arrives and exactly one final result (or an error) after the end of audio. Decoding runs on a
// worker thread; the handler is called on the main thread.
class StreamingRecognizer {
public:
    using ResultHandler = std::function<void(const std::optional<SpeechRecognitionResult>&,
                                             const std::optional<SystemError>&)>;
    using AvailabilityHandler = std::function<void(bool available)>;

    // The errors of recognition: this domain with one of these codes.
    static constexpr const char* errorDomain = "com.quillory.speech";
    enum ErrorCode {
        NoAudio = 1,           // the audio ended before any arrived
        NoSpeech = 203,        // audio arrived, but no word was recognised in it
        ModelLoadFailed = 300, // the decoder could not be set up
        DecodingFailed = 301,  // the decoder refused the audio
    };

    virtual ~StreamingRecognizer() = default;

    virtual QString localeIdentifier() const = 0;
    virtual bool isAvailable() const = 0;
    // The rate the recogniser decodes at, mono: a request made with it keeps its audio in that
    // form (see SpeechRecognitionRequest). Nothing: the request keeps the audio as captured.
    virtual std::optional<int> decodingRate() const { return std::nullopt; }
    // Called on the main thread when availability changes.
    virtual void setAvailabilityHandler(AvailabilityHandler handler) = 0;
    // Starts loading what recognition needs (the model) in the background, unless it is loaded
    // or loading already. A recognition started before the load has ended waits for it; its audio
    // is kept meanwhile. Main thread.
    virtual void prepare() = 0;
    // Starts recognising `request`. Main thread.
    virtual std::shared_ptr<SpeechRecognitionTask>
    recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request, ResultHandler handler) = 0;

    // A recogniser for the locale; null when there is no model for it.
    static std::shared_ptr<StreamingRecognizer> create(const QString& localeIdentifier);
    // The recogniser of the default language; null when there is none.
    static std::shared_ptr<StreamingRecognizer> createDefault();
    // Replaces where recognisers come from (tests); null restores PocketSphinx.
    static void setProvider(std::shared_ptr<StreamingRecognizerProvider> provider);
    static std::shared_ptr<StreamingRecognizerProvider> provider();
};

class StreamingRecognizerProvider {
public:
    virtual ~StreamingRecognizerProvider() = default;
    virtual std::shared_ptr<StreamingRecognizer> create(const QString& localeIdentifier) = 0;
    virtual std::shared_ptr<StreamingRecognizer> createDefault() = 0;
    // Whether a model is installed at all (the speech-recognition authorisation).
    virtual bool hasAnyModel() = 0;
};

} // namespace quillory
