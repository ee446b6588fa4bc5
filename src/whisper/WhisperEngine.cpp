/*
 * Builds the engine from a configuration: a download or a model folder first, then model,
 * tokenizer, thread pool, thread tuner, encoder and decoder, in that order. It then runs
 * transcriptions through the engine. Each transcription entry point ends in transcribeSpectrogram,
 * which holds the transcribing_ mutex for its whole run, turns the audio into window starts,
 * computes the spectrogram once and lets DecodingPolicy decode each window through a WindowSource.
 * WindowSource encodes its window lazily into the shared melWindow_ buffer and the decoder's
 * audio, so the encoder, decoder and buffer are reused across windows and transcriptions.
 */
#include "whisper/WhisperEngine.h"

#include "whisper/Decoder.h"
#include "whisper/DecodingPolicy.h"
#include "whisper/Encoder.h"
#include "whisper/Error.h"
#include "whisper/LoadCancelled.h"
#include "whisper/MelSpectrogram.h"
#include "whisper/Model.h"
#include "whisper/ModelDownloader.h"
#include "whisper/StepThreadTuner.h"
#include "whisper/ThreadPool.h"
#include "whisper/Tokenizer.h"
#include "whisper/TranscriptionCancelled.h"
#include "whisper/WavReader.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace whisper {

namespace {

namespace fs = std::filesystem;

// The decoder of one window, as the decoding policy sees it. The window is encoded on first use,
// so a policy that needs no tokens from a window costs nothing.
class WindowSource : public LogitsSource {
public:
    // Holds only references; the spectrogram, buffer, token and hook belong to
    // transcribeSpectrogram's scope or the engine, and they outlive each window.
    WindowSource(const Model& model, Encoder& encoder, Decoder& decoder, const MelSpectrogram& mel,
                 std::vector<float>& melWindow, int startFrame, const CancellationToken& cancel,
                 const std::function<void()>& stepHook)
        : model_(model)
        , encoder_(encoder)
        , decoder_(decoder)
        , melWindow_(melWindow)
        , mel_(mel)
        , startFrame_(startFrame)
        , cancel_(cancel)
        , stepHook_(stepHook) {}

    // Encodes the window if that has not been done yet, then truncates the decoder to zero tokens
    // so the next feed starts a new sequence against this window's audio.
    void reset() override {
        ensureAudio();
        decoder_.truncate(0);
    }

    const std::vector<float>& feed(const std::vector<int32_t>& tokens) override {
        ensureAudio();
        // The hook runs before the cancellation check, so a hook that cancels the token stops this
        // same step.
        if (stepHook_) {
            stepHook_();
        }
        cancel_.throwIfCancelled();
        return decoder_.feed(tokens);
    }

    int remainingContext() const override {
        return model_.hparams.nTextCtx - decoder_.cachedTokens();
    }

private:
    // On the first call only, this copies kWindowFrames frames from startFrame_ into melWindow_
    // (sized nMels × kWindowFrames) and runs the encoder, passing it the token. It then hands the
    // encoder's output to the decoder.
    void ensureAudio() {
        if (encoded_) {
            return;
        }
        melWindow_.resize(size_t(model_.hparams.nMels) * HyperParams::kWindowFrames);
        mel_.window(startFrame_, HyperParams::kWindowFrames, melWindow_.data());
        decoder_.setAudio(encoder_.run(melWindow_.data(), &cancel_));
        encoded_ = true;
    }

    const Model& model_;
    Encoder& encoder_;
    Decoder& decoder_;
    std::vector<float>& melWindow_;
    const MelSpectrogram& mel_;
    int startFrame_;
    const CancellationToken& cancel_;
    const std::function<void()>& stepHook_;
    bool encoded_ = false;
};

} // namespace

WhisperEngine::~WhisperEngine() = default;

std::string WhisperEngine::defaultModelRoot() {
    const char* home = std::getenv("HOME");
    // Falls back to the temporary directory when HOME is unset or empty.
    const fs::path base = home && *home ? fs::path(home) : fs::temp_directory_path();
    return (base / "Documents" / "huggingface" / "models" / "ggerganov" / "whisper.cpp").string();
}

std::string WhisperEngine::modelFileIn(const std::string& folder, const std::string& variant) {
    std::error_code ec;
    if (!variant.empty()) {
        const fs::path file = fs::path(folder) / ModelDownloader::fileName(variant);
        // A named variant is found only under its exact file name, and no directory scan is done.
        return fs::is_regular_file(file, ec) ? file.string() : std::string();
    }
    std::vector<std::string> candidates;
    // An error opening or stepping through the folder ends the scan quietly with what was found so
    // far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Requiring size > 9 leaves at least one character between "ggml-" (5 bytes) and ".bin" (4
        // bytes), so "ggml-.bin" is skipped.
        if (name.rfind("ggml-", 0) == 0 && name.size() > 9 &&
            name.compare(name.size() - 4, 4, ".bin") == 0 && it->is_regular_file(ec)) {
            candidates.push_back(it->path().string());
        }
    }
    // Sorting makes the choice the same on every run, whatever order the directory lists its
    // entries in.
    std::sort(candidates.begin(), candidates.end());
    return candidates.empty() ? std::string() : candidates.front();
}

std::shared_ptr<WhisperEngine> WhisperEngine::create(const EngineConfiguration& configuration) {
    const CancellationToken& cancel = configuration.cancel;
    const auto stopIfCancelled = [&cancel] {
        if (cancel.isCancelled()) {
            throw LoadCancelled();
        }
    };
    std::string path;
    // Downloading needs a variant name; without one, the model folder is used if one is given.
    if (configuration.download && configuration.model) {
        const std::string& variant = *configuration.model;
        const auto source = ModelDownloader::sourceFor(variant, configuration.downloadBase);
        const fs::path folder =
            fs::path(configuration.downloadFolder.value_or(defaultModelRoot())) / variant;
        path = (folder / ModelDownloader::fileName(variant)).string();
        ModelDownloader::download(source, path, configuration.downloadProgress, cancel);
    } else if (configuration.modelFolder) {
        path = modelFileIn(*configuration.modelFolder, configuration.model.value_or(""));
        if (path.empty()) {
            throw Error("モデルファイルが見つかりません: " + *configuration.modelFolder);
        }
    } else {
        throw Error("モデルが指定されていません");
    }

    // Each step below holds more; a creation given up stops before the next one, and what the
    // engine holds so far goes with it as the exception unwinds.
    auto engine = std::shared_ptr<WhisperEngine>(new WhisperEngine());
    Model::LoadOptions options;
    options.cancel = cancel;
    engine->model_ = Model::load(path, options);
    stopIfCancelled();
    engine->tokenizer_ = std::make_unique<Tokenizer>(*engine->model_);
    engine->pool_ = std::make_unique<ThreadPool>(configuration.threads);
    // The tuner is sized by the threads the pool has active rather than by the configured count.
    engine->tuner_ = std::make_unique<StepThreadTuner>(engine->pool_->activeThreads());
    engine->encoder_ = std::make_unique<Encoder>(*engine->model_, *engine->pool_);
    // The encoder and decoder share one pool, and only the decoder consults the tuner.
    engine->decoder_ =
        std::make_unique<Decoder>(*engine->model_, *engine->pool_, engine->tuner_.get());
    stopIfCancelled();
    // The working memory of a transcription is set up now, while the model loads, rather than
    // page by page in the user's first transcription.
    engine->encoder_->prepare();
    stopIfCancelled();
    engine->decoder_->prepare();
    return engine;
}

std::future<std::shared_ptr<WhisperEngine>>
WhisperEngine::createAsync(const EngineConfiguration& configuration) {
    // The configuration is captured by copy, so the caller's object need not outlive the thread.
    return std::async(std::launch::async, [configuration] { return create(configuration); });
}

const Tokenizer* WhisperEngine::tokenizer() const {
    return tokenizer_.get();
}

std::vector<TranscriptionResult> WhisperEngine::transcribe(const std::string& wavPath,
                                                           const DecodingOptions& options,
                                                           const CancellationToken& cancel) {
    // Read as the spectrogram is computed: a long recording never lies in memory whole (ten
    // minutes are 38 MB of floats, beside the spectrogram's 20 MB).
    WavReader reader(wavPath);
    // The spectrogram lambda runs only once the lock is held and there is at least one window; it
    // pulls samples from the reader in order.
    return transcribeSpectrogram(
        reader.sampleCount(),
        [&] {
            return MelSpectrogram::compute(
                reader.sampleCount(),
                [&reader](float* out, size_t count) { return reader.read(out, count); }, *model_,
                *pool_);
        },
        options, cancel);
}

TranscriptionJob WhisperEngine::transcribeAsync(const std::string& wavPath,
                                                const DecodingOptions& options) {
    // A plain thread rather than std::async: the future of std::async blocks in its destructor,
    // and a dropped job must let go at once.
    CancellationToken cancel;
    std::promise<std::vector<TranscriptionResult>> promise;
    auto result = promise.get_future();
    // shared_from_this keeps the engine alive while the detached thread runs, and wavPath and
    // options are captured by value, so nothing the caller holds needs to outlive the thread.
    std::thread([self = shared_from_this(), wavPath, options, cancel,
                 promise = std::move(promise)]() mutable {
        try {
            promise.set_value(self->transcribe(wavPath, options, cancel));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }).detach();
    return TranscriptionJob(std::move(result), cancel);
}

std::vector<TranscriptionResult> WhisperEngine::transcribeSamples(const std::vector<float>& samples,
                                                                  const DecodingOptions& options,
                                                                  const CancellationToken& cancel) {
    return transcribeSpectrogram(
        samples.size(), [&] { return MelSpectrogram::compute(samples, *model_, *pool_); }, options,
        cancel);
}

std::vector<TranscriptionResult> WhisperEngine::transcribeSpectrogram(
    size_t sampleCount, const std::function<MelSpectrogram()>& spectrogram,
    const DecodingOptions& options, const CancellationToken& cancel) {
    // The encoder, decoder, melWindow_ and tuner are shared by every transcription, so a second
    // caller waits here until the first ends.
    std::lock_guard serial(transcribing_);
    cancel.throwIfCancelled(); // given up while waiting for the engine
    const std::vector<size_t> starts =
        DecodingPolicy::windowStarts(sampleCount, options.windowClipTime);
    // With no windows, the spectrogram is never computed.
    if (starts.empty()) {
        return {};
    }
    const MelSpectrogram mel = spectrogram();
    DecodingPolicy policy(*tokenizer_, options);
    std::vector<TranscriptionResult> results;
    int32_t language = -1;
    for (size_t i = 0; i < starts.size(); ++i) {
        cancel.throwIfCancelled();
        // Each window gets a new WindowSource, so it is encoded at most once, on first use;
        // integer division by the hop turns the window's sample offset into its first spectrogram
        // frame.
        WindowSource window(*model_, *encoder_, *decoder_, mel, melWindow_,
                            int(starts[i] / size_t(MelSpectrogram::kHop)), cancel, stepHook_);
        // The language is chosen once, from the first window, and every later window is decoded
        // with it.
        if (i == 0) {
            language = policy.chooseLanguage(window);
        }
        results.push_back(policy.decodeWindow(window, language));
    }
    return results;
}

} // namespace whisper
