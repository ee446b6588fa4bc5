#pragma once

#include "platform/StreamingRecognizer.h"

#include <QStringList>

#include <map>
#include <vector>

namespace quillory {

// A recogniser for tests. Each recognition becomes a FakeRecognitionTask that the test drives:
// partial and final results and errors are posted to the main thread as the real one does, and
// nothing reaches the handler after a cancel. Unless told it lags behind, the decoder has taken
// the whole audio as soon as the audio ends.
class FakeRecognitionTask : public SpeechRecognitionTask,
                            public std::enable_shared_from_this<FakeRecognitionTask> {
public:
    FakeRecognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                        StreamingRecognizer::ResultHandler handler, bool decoderLags = false)
        : request(std::move(request))
        , handler_(std::move(handler))
        , audioTaken_(!decoderLags) {}

    void cancel() override { cancelled_ = true; }
    bool isCancelled() const override { return cancelled_; }
    void whenAllAudioTaken(std::function<void()> handler) override {
        takenHandler_ = std::move(handler);
        if (audioTaken_)
            takeAllAudio();
    }

    // The lagging decoder (a model still loading, a backlog of audio) has caught up.
    void takeAllAudio();

    void sendPartial(const QString& text) { post(SpeechRecognitionResult{text, false}, {}); }
    void sendFinal(const QString& text) { post(SpeechRecognitionResult{text, true}, {}); }
    void sendError(int code,
                   const QString& domain = QString::fromLatin1(StreamingRecognizer::errorDomain)) {
        post(std::nullopt, SystemError{domain, code, QStringLiteral("fake error %1").arg(code)});
    }
    // Calls the handler at once, even after a cancel (a misbehaving platform).
    void callHandlerNow(std::optional<SpeechRecognitionResult> result,
                        std::optional<SystemError> error) {
        handler_(result, error);
    }

    std::shared_ptr<SpeechRecognitionRequest> request;

private:
    void post(std::optional<SpeechRecognitionResult> result, std::optional<SystemError> error);

    StreamingRecognizer::ResultHandler handler_;
    bool cancelled_ = false;
    bool audioTaken_;
    std::function<void()> takenHandler_;
};

class FakeStreamingRecognizer : public StreamingRecognizer {
public:
    explicit FakeStreamingRecognizer(QString locale)
        : locale_(std::move(locale)) {}

    QString localeIdentifier() const override { return locale_; }
    bool isAvailable() const override { return available_; }
    std::optional<int> decodingRate() const override { return rate; }
    void setAvailabilityHandler(AvailabilityHandler handler) override {
        availabilityHandler_ = std::move(handler);
    }
    void prepare() override { ++prepareCount; }
    std::shared_ptr<SpeechRecognitionTask>
    recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                    ResultHandler handler) override {
        auto task = std::make_shared<FakeRecognitionTask>(std::move(request), std::move(handler),
                                                          decoderLags);
        tasks.push_back(task);
        return task;
    }

    // Changes availability and tells the handler, as the platform does, on the main thread.
    void setAvailable(bool available);
    std::shared_ptr<FakeRecognitionTask> lastTask() const {
        return tasks.empty() ? nullptr : tasks.back();
    }

    std::vector<std::shared_ptr<FakeRecognitionTask>> tasks;
    int prepareCount = 0;
    // The recognitions started from now on take the audio only when the test says so.
    bool decoderLags = false;
    // What decodingRate() says: by default, the audio as captured.
    std::optional<int> rate;

private:
    QString locale_;
    bool available_ = true;
    AvailabilityHandler availabilityHandler_;
};

// Serves fake recognisers for a set of locales.
class FakeStreamingRecognizerProvider : public StreamingRecognizerProvider {
public:
    QStringList supportedLocales{QStringLiteral("en-US")};
    QString defaultLocale = QStringLiteral("en-US"); // empty: no default recogniser
    QStringList requested;                           // every create(), in order
    std::vector<std::shared_ptr<FakeStreamingRecognizer>> created;

    std::shared_ptr<StreamingRecognizer> create(const QString& locale) override;
    std::shared_ptr<StreamingRecognizer> createDefault() override;
    bool hasAnyModel() override { return !supportedLocales.isEmpty(); }
    std::shared_ptr<FakeStreamingRecognizer> last() const {
        return created.empty() ? nullptr : created.back();
    }
};

} // namespace quillory
