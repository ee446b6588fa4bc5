#pragma once

#include "common/AnyError.h"
#include "common/Scheduler.h"
#include "coordinators/SpeechRecognizerPort.h"
#include "platform/AudioCapture.h"
#include "platform/StreamingRecognizer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillory {

// The streaming recogniser behind the engine "Apple Speech": streams the microphone into the
// system recogniser while the user dictates, reports partial texts and input levels, and the final
// text after a stop. Used from the main thread; every signal is emitted there, the errors of a
// refused start and the final text of a recording the recogniser had ended by itself at once,
// within startRecording or stopRecording.
class SpeechRecognizer : public SpeechRecognizerPort {
    Q_OBJECT
public:
    explicit SpeechRecognizer(std::unique_ptr<AudioCapture> capture = AudioCapture::make());
    ~SpeechRecognizer() override;
    SpeechRecognizer(const SpeechRecognizer&) = delete;
    SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

    // A recogniser exists and is available.
    bool isReady() const;
    // The locale to recognise; nothing means "ja-JP". The running recording keeps its recogniser.
    void setLanguage(const std::optional<QString>& identifier);
    // Loads the current recogniser's model in the background now, so that no dictation waits
    // for it; a recording that starts before the load has ended keeps its audio and is decoded
    // whole once the model is there. The application calls it at start and after each change of
    // language while this engine is in use.
    void prepare();
    const QString& currentLocaleIdentifier() const { return currentLocaleIdentifier_; }
    // The input device of the next recordings ("default" or an id of the device list).
    void setPreferredInputDevice(const QString& deviceId) { preferredDevice_ = deviceId; }

    bool isSpeechAuthorized() const;
    bool isMicrophoneAuthorized() const;
    bool isFullyAuthorized() const { return isSpeechAuthorized() && isMicrophoneAuthorized(); }
    // Authorised, or its check went unanswered: a recording then tries the microphone.
    bool mayRecordFromMicrophone() const;

    void startRecording() override;
    void stopRecording() override;
    void forceCleanup() override;
    [[nodiscard]] bool isRecording() const override { return isRecording_; }

    // State, for tests and diagnostics.
    const QString& finalTranscription() const { return finalTranscription_; }
    bool isStopRequested() const { return isStopRequested_; }
    bool hasTask() const { return static_cast<bool>(recognitionTask_); }
    bool hasRequest() const;
    const StreamingRecognizer* recognizer() const { return speechRecognizer_.get(); }

signals:
    void recordingStarted();

private:
    struct TapTarget {
        std::mutex mutex;
        std::shared_ptr<SpeechRecognitionRequest> request;
    };

    void setupRecognizer(const QString& localeIdentifier);
    void ensureCleanState();
    void beginRecording();
    void cleanupRecording();
    void setRequest(std::shared_ptr<SpeechRecognitionRequest> request);
    void handleResult(const std::shared_ptr<SpeechRecognitionTask>& task,
                      const std::optional<SpeechRecognitionResult>& result,
                      const std::optional<SystemError>& error);
    void finish(const std::shared_ptr<SpeechRecognitionTask>& task,
                const std::optional<SystemError>& error);
    void onAvailabilityChanged(bool available);
    // Main thread: the capture of recording `generation` failed.
    void onCaptureFailed(std::uint64_t generation, const SystemError& error);
    // Ends a stopped recording whose final result has not come within the limit.
    void startFinalResultLimit(std::uint64_t generation);
    // Until the recogniser has taken the whole recording: ends it when the recogniser has made
    // no progress for too long (`progress` as the request counts it, last changed at `since`).
    void watchDecoder(std::uint64_t generation, std::size_t progress,
                      Scheduler::Clock::time_point since);
    // Ends a stopped recording with the words heard so far, or a time-out when there are none.
    void endWithoutFinalResult();
    std::shared_ptr<StreamingRecognizer> speechRecognizer_;
    std::shared_ptr<SpeechRecognitionRequest> recognitionRequest_;
    std::shared_ptr<SpeechRecognitionTask> recognitionTask_;
    std::unique_ptr<AudioCapture> audioEngine_;
    QString currentLocaleIdentifier_ = QStringLiteral("ja-JP");
    bool isRecording_ = false;
    QString finalTranscription_;
    bool isStopRequested_ = false;

    QString preferredDevice_ = QStringLiteral("default");
    // Numbers each recording, so a delayed step acts only on the recording that scheduled it.
    std::uint64_t generation_ = 0;
    // The last recording whose audio the recogniser has taken whole.
    std::uint64_t allAudioTaken_ = 0;
    // The recogniser ended the recording by itself; the next stop delivers this text.
    std::optional<QString> endedByItself_;
    std::shared_ptr<TapTarget> tapTarget_ = std::make_shared<TapTarget>();
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillory
