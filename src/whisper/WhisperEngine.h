#pragma once

#include "whisper/CancellationToken.h"
#include "whisper/DecodingOptions.h"
#include "whisper/EngineConfiguration.h"
#include "whisper/TranscriptionJob.h"
#include "whisper/TranscriptionResult.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace whisper {

class Model;
class MelSpectrogram;
class Decoder;
class Encoder;
class StepThreadTuner;
class ThreadPool;
class Tokenizer;

// The on-device engine as the recogniser uses it: created (and its model fetched) from a
// configuration, then transcribing WAV files. Lives as long as its last holder; transcriptions
// from several threads run one after another.
class WhisperEngine : public std::enable_shared_from_this<WhisperEngine> {
public:
    ~WhisperEngine();

    // Blocking creation; throws Error (its what() is fit to show the user), LoadCancelled once
    // the configuration's token is cancelled.
    static std::shared_ptr<WhisperEngine> create(const EngineConfiguration& configuration);
    // Creation on a thread of its own.
    static std::future<std::shared_ptr<WhisperEngine>>
    createAsync(const EngineConfiguration& configuration);

    // Where variants are cached: $HOME/Documents/huggingface/models/ggerganov/whisper.cpp.
    static std::string defaultModelRoot();
    // The model file of a variant folder: "ggml-<variant>.bin" when the variant is known, else
    // the first ggml-*.bin in name order; "" when there is none.
    static std::string modelFileIn(const std::string& folder,
                                   const std::string& variant = std::string());

    const Tokenizer* tokenizer() const;
    const Model& model() const { return *model_; }

    // Transcribes a 16 kHz mono WAV file (16-bit PCM or float): one result per 30 s window,
    // none for empty audio. Throws Error; TranscriptionCancelled once `cancel` is cancelled
    // (looked at between decoder steps, encoder layers and windows).
    std::vector<TranscriptionResult> transcribe(const std::string& wavPath,
                                                const DecodingOptions& options,
                                                const CancellationToken& cancel = {});
    // The same on a thread of its own; the engine stays alive until it ends. Dropping the job
    // cancels it.
    TranscriptionJob transcribeAsync(const std::string& wavPath, const DecodingOptions& options);
    // The same from samples already in memory (non-finite samples count as silence).
    std::vector<TranscriptionResult> transcribeSamples(const std::vector<float>& samples,
                                                       const DecodingOptions& options,
                                                       const CancellationToken& cancel = {});

    // Called on the transcribing thread before each decoder step (tests pace cancellation with
    // it). Set it while no transcription runs.
    void setStepHook(std::function<void()> hook) { stepHook_ = std::move(hook); }

private:
    WhisperEngine() = default;

    // The transcription of `sampleCount` samples whose spectrogram `spectrogram` computes (once
    // the engine is free).
    std::vector<TranscriptionResult>
    transcribeSpectrogram(std::size_t sampleCount,
                          const std::function<MelSpectrogram()>& spectrogram,
                          const DecodingOptions& options, const CancellationToken& cancel);

    std::shared_ptr<const Model> model_;
    std::unique_ptr<Tokenizer> tokenizer_;
    std::unique_ptr<ThreadPool> pool_;
    // The decoder's thread choice, learnt over every transcription.
    std::unique_ptr<StepThreadTuner> tuner_;
    // Kept from one transcription to the next with their working memory (see Encoder).
    std::unique_ptr<Encoder> encoder_;
    std::unique_ptr<Decoder> decoder_;
    std::vector<float> melWindow_;
    std::mutex transcribing_;
    std::function<void()> stepHook_;
};

} // namespace whisper
