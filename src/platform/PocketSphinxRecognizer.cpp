#include "platform/PocketSphinxRecognizer.h"

#include "common/AudioResampler.h"
#include "common/BackgroundTask.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/SerialQueue.h"
#include "platform/CepstralMeanStore.h"

#include <QFileInfo>

#include <malloc.h>
#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace quillory {

namespace {

// The store keeps floats; a fixed-point build of the library would need a conversion.
static_assert(std::is_same_v<mfcc_t, float>);

constexpr int kDecoderRate = 16000;
constexpr std::size_t kWarmUpSamples =
    static_cast<std::size_t>(PocketSphinxRecognizer::kWarmUpSeconds * kDecoderRate);
// The warm-up's audio goes in again in pieces this small, so that a cancel is seen soon.
constexpr std::size_t kRefeedSamples = 1024;
constexpr int kFramesPerSecond = 100;

int frames(double seconds) {
    return static_cast<int>(std::lround(seconds * kFramesPerSecond));
}

// The texts of a dictation's utterances as one text.
QString joined(const QString& before, const QString& text) {
    if (before.isEmpty())
        return text;
    if (text.isEmpty())
        return before;
    return before + QLatin1Char(' ') + text;
}

} // namespace

struct PocketSphinxRecognizer::Decoder {
    Decoder(QString modelFolder, std::shared_ptr<CepstralMeanStore> meanStore)
        : folder(std::move(modelFolder))
        , means(std::move(meanStore)) {}

    // Set once, before the worker thread starts, and never changed: the worker's reads are
    // ordered after the write by the thread's start alone, with no hand-over to rely on.
    const QString folder;
    const std::shared_ptr<CepstralMeanStore> means;
    ps_decoder_t* decoder = nullptr; // worker thread only
    bool failed = false;
    // Worker thread only: the decoder's mean fits the voice, taken over or learnt from an
    // utterance with words. Until then, each utterance gets the warm-up pass.
    bool adapted = false;

    ~Decoder() {
        if (decoder)
            ps_free(decoder);
    }

    bool ensure() {
        if (decoder || failed)
            return decoder != nullptr;
        const QByteArray hmm =
            QFileInfo(folder + QStringLiteral("/en-us")).filePath().toLocal8Bit();
        const QByteArray lm = (folder + QStringLiteral("/en-us.lm.bin")).toLocal8Bit();
        const QByteArray dict = (folder + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit();
        cmd_ln_t* config =
            cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                        "-dict", dict.constData(), "-logfn", "/dev/null", nullptr);
        const auto started = std::chrono::steady_clock::now();
        if (config) {
            decoder = ps_init(config);
            cmd_ln_free_r(config);
        }
        failed = decoder == nullptr;
        // The load takes 0.6 s on an idle machine and several seconds on a busy one; the line
        // tells how long, and tells whoever waits for a recogniser that is ready to listen.
        if (failed) {
            Logger::recognition().error(
                QStringLiteral("PocketSphinxモデルを読み込めませんでした: %s"), folder);
        } else {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count();
            Logger::recognition().info(
                QStringLiteral("PocketSphinxモデルを読み込みました (%lld ms)"),
                static_cast<long long>(ms));
        }
        return decoder != nullptr;
    }

    // The normalisation that learns from utterances; null with a model that normalises otherwise.
    cmn_t* normalisation() const {
        feat_t* feat = ps_get_feat(decoder);
        if (!feat || feat->cmn == CMN_NONE || !feat->cmn_struct || feat->cmn_struct->veclen <= 0)
            return nullptr;
        return feat->cmn_struct;
    }

    // Before an utterance: a decoder that has learnt nothing yet starts from the mean that this
    // one or another decoder learnt last, if there is one.
    void startFromLearntMean() {
        if (adapted)
            return;
        cmn_t* cmn = normalisation();
        if (!cmn) {
            adapted = true; // nothing to learn, so nothing to warm up
            return;
        }
        const auto mean = means ? means->mean(static_cast<std::size_t>(cmn->veclen)) : std::nullopt;
        if (!mean)
            return;
        cmn_live_set(cmn, mean->data());
        adapted = true;
        Logger::recognition().info(QStringLiteral("学習済みの音声の正規化値で認識を始めます"));
    }

    // After an utterance with words: its mean fits the voice; the next fresh decoder starts
    // from it. Noise alone would pull it away from the voice, so an utterance without words
    // hands nothing on.
    void keepLearntMean() {
        cmn_t* cmn = normalisation();
        if (!cmn)
            return;
        adapted = true;
        if (means)
            means->remember(std::vector<float>(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen));
    }
};

class PocketSphinxRecognizer::Task : public SpeechRecognitionTask,
                                     public std::enable_shared_from_this<Task> {
public:
    Task(std::shared_ptr<SpeechRecognitionRequest> request, ResultHandler handler, Stretch stretch)
        : request_(std::move(request))
        , handler_(std::move(handler))
        , pauseAfterFrames_(frames(stretch.pauseAfterSeconds))
        , longestFrames_(std::max(1, frames(stretch.longestSeconds))) {}

    void cancel() override {
        cancelled_ = true;
        request_->interrupt();
    }
    bool isCancelled() const override { return cancelled_; }
    void whenAllAudioTaken(std::function<void()> handler) override {
        std::lock_guard lock(takenMutex_);
        if (allAudioTaken_)
            postTaken(std::move(handler));
        else
            takenHandler_ = std::move(handler);
    }

    // Worker thread.
    void run(Decoder& decoder);

private:
    void recognise(Decoder& decoder);
    void deliver(std::optional<SpeechRecognitionResult> result, std::optional<SystemError> error) {
        auto self = shared_from_this();
        MainThread::post([self, result = std::move(result), error = std::move(error)] {
            if (!self->cancelled_ && self->handler_)
                self->handler_(result, error);
        });
    }
    // Worker thread: the decoder has taken the last chunk of the ended request.
    void markAllAudioTaken() {
        std::function<void()> handler;
        {
            std::lock_guard lock(takenMutex_);
            allAudioTaken_ = true;
            handler = std::move(takenHandler_);
        }
        if (handler)
            postTaken(std::move(handler));
    }
    void postTaken(std::function<void()> handler) {
        auto self = shared_from_this();
        MainThread::post([self, handler = std::move(handler)] {
            if (!self->cancelled_)
                handler();
        });
    }
    static SystemError error(int code, const QString& text) {
        return SystemError{QString::fromLatin1(errorDomain), code, text};
    }
    static QString hypothesis(ps_decoder_t* ps) {
        const char* hyp = ps_get_hyp(ps, nullptr);
        return hyp ? QString::fromUtf8(hyp).trimmed() : QString();
    }

    std::shared_ptr<SpeechRecognitionRequest> request_;
    ResultHandler handler_;
    const int pauseAfterFrames_;
    const int longestFrames_;
    int stretchesEnded_ = 0; // worker thread
    std::atomic<bool> cancelled_{false};
    std::mutex takenMutex_;
    bool allAudioTaken_ = false;
    std::function<void()> takenHandler_;
};

void PocketSphinxRecognizer::Task::run(Decoder& decoder) {
    recognise(decoder);
    // A dictation of several stretches leaves its freed memory in the allocator's arenas, spread
    // among the live blocks (much of it the audio that waited for the decoder on a busy machine):
    // given back now, it does not stay with the program until its end.
    if (stretchesEnded_ > 0)
        malloc_trim(0);
}

void PocketSphinxRecognizer::Task::recognise(Decoder& decoder) {
    if (cancelled_)
        return;
    if (!decoder.ensure()) {
        deliver(std::nullopt,
                error(ModelLoadFailed, QStringLiteral("音声認識モデルを読み込めませんでした")));
        return;
    }
    ps_decoder_t* ps = decoder.decoder;
    decoder.startFromLearntMean();
    if (ps_start_utt(ps) < 0) {
        deliver(std::nullopt,
                error(DecodingFailed, QStringLiteral("音声認識を開始できませんでした")));
        return;
    }
    std::unique_ptr<AudioResampler> resampler;
    std::vector<float> mono;
    std::vector<std::int16_t> pcm;
    // While the decoder has no mean of its own: the audio so far, to be decoded again.
    bool warmingUp = !decoder.adapted;
    std::vector<std::int16_t> kept;
    // After the warm-up pass, the rest of that utterance is normalised by the mean of all it has
    // heard so far rather than by that of its first seconds alone.
    cmn_t* refining = nullptr;
    // The text of the dictation's utterances ended so far.
    QString earlier;
    bool wasInSpeech = false;
    QString last;
    bool heardAudio = false;
    bool failed = false;

    auto feed = [&](const std::int16_t* samples, std::size_t count) {
        if (ps_process_raw(ps, samples, count, FALSE, FALSE) < 0)
            failed = true;
    };
    auto decode = [&]() {
        pcm.resize(mono.size());
        std::transform(mono.begin(), mono.end(), pcm.begin(), [](float v) {
            const float clamped = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
            return static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
        });
        mono.clear();
        if (pcm.empty())
            return;
        if (warmingUp)
            kept.insert(kept.end(), pcm.begin(), pcm.end());
        feed(pcm.data(), pcm.size());
        if (refining)
            cmn_live_update(refining);
    };
    // Ends the utterance so that the decoder learns its mean from the kept audio, then decodes
    // that audio again from its start with the mean. False when cancelled meanwhile.
    auto warmUp = [&]() {
        warmingUp = false;
        Logger::recognition().debug(
            QStringLiteral("音声の正規化値を学習するため、最初の%.1f秒を認識し直します"),
            static_cast<double>(kept.size()) / kDecoderRate);
        ps_end_utt(ps);
        // The second hearing of the kept audio is taken back from the mean's sums afterwards:
        // counted twice, those seconds would outweigh the rest of the utterance in the mean the
        // decoder keeps for the next one.
        cmn_t* cmn = decoder.normalisation();
        std::vector<mfcc_t> learntSum;
        std::int32_t learntFrames = 0;
        if (cmn) {
            learntSum.assign(cmn->sum, cmn->sum + cmn->veclen);
            learntFrames = cmn->nframe;
        }
        if (ps_start_utt(ps) < 0) {
            failed = true;
            return true;
        }
        bool cut = false;
        for (std::size_t at = 0; at < kept.size() && !failed && !cut; at += kRefeedSamples) {
            cut = cancelled_;
            if (!cut) {
                feed(kept.data() + at, std::min(kRefeedSamples, kept.size() - at));
                // On a starved machine this takes long, with no new audio taken meanwhile.
                request_->reportStep();
            }
        }
        if (cmn) {
            std::copy(learntSum.begin(), learntSum.end(), cmn->sum);
            cmn->nframe = learntFrames;
        }
        kept = {};
        refining = cmn;
        return !cut;
    };

    // Ends the utterance at a pause once it is long enough, or anywhere once it is as long as an
    // utterance may get, and starts the next one.
    auto endStretchIfDue = [&]() {
        const bool inSpeech = ps_get_in_speech(ps) != 0;
        const bool pauseBegan = wasInSpeech && !inSpeech;
        wasInSpeech = inSpeech;
        const int held = ps_get_n_frames(ps);
        if (warmingUp || failed ||
            !(held >= longestFrames_ || (pauseBegan && held >= pauseAfterFrames_)))
            return;
        ps_end_utt(ps);
        ++stretchesEnded_;
        earlier = joined(earlier, hypothesis(ps));
        Logger::recognition().debug(QStringLiteral("%.1f秒の音声で発話を区切りました"),
                                    static_cast<double>(held) / kFramesPerSecond);
        if (ps_start_utt(ps) < 0)
            failed = true;
        wasInSpeech = false;
    };

    SpeechRecognitionRequest::Chunk chunk;
    bool ended = false;
    while (!failed) {
        const auto next = request_->next(chunk);
        if (next == SpeechRecognitionRequest::Next::Interrupted) {
            ps_end_utt(ps);
            return;
        }
        if (next == SpeechRecognitionRequest::Next::Ended) {
            ended = true;
            break;
        }
        heardAudio = true;
        if (!resampler || resampler->inputRate() != std::round(chunk.format.sampleRate) ||
            resampler->inputChannels() != static_cast<int>(chunk.channels.size())) {
            if (resampler)
                resampler->flush(mono);
            resampler = std::make_unique<AudioResampler>(
                chunk.format.sampleRate, static_cast<int>(chunk.channels.size()), kDecoderRate);
        }
        std::vector<const float*> pointers;
        for (const auto& channel : chunk.channels)
            pointers.push_back(channel.data());
        resampler->process(pointers.data(), chunk.frameCount(), mono);
        decode();
        if (warmingUp && kept.size() >= kWarmUpSamples && !warmUp()) {
            ps_end_utt(ps);
            return;
        }
        endStretchIfDue();
        const QString text = joined(earlier, hypothesis(ps));
        if (request_->shouldReportPartialResults && !text.isEmpty() && text != last) {
            last = text;
            deliver(SpeechRecognitionResult{text, false}, std::nullopt);
        }
    }
    if (resampler)
        resampler->flush(mono);
    decode();
    // A shorter utterance gets its pass at the end: at most kWarmUpSeconds of audio again. That
    // is still the audio's own decoding, so the wait for the final text starts after it.
    if (warmingUp && !kept.empty() && !failed && !warmUp()) {
        ps_end_utt(ps);
        return;
    }
    if (ended)
        markAllAudioTaken();
    ps_end_utt(ps);
    const QString text = failed ? QString() : joined(earlier, hypothesis(ps));
    if (!text.isEmpty())
        decoder.keepLearntMean();
    if (cancelled_)
        return;
    if (failed) {
        deliver(std::nullopt, error(DecodingFailed, QStringLiteral("音声を認識できませんでした")));
        return;
    }
    if (!heardAudio)
        deliver(std::nullopt, error(NoAudio, QStringLiteral("音声が入力されませんでした")));
    else if (text.isEmpty())
        deliver(std::nullopt, error(NoSpeech, QStringLiteral("音声が検出されませんでした")));
    else
        deliver(SpeechRecognitionResult{text, true}, std::nullopt);
}

QString PocketSphinxRecognizer::defaultModelFolder() {
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

bool PocketSphinxRecognizer::hasModel(const QString& folder) {
    return QFileInfo(folder + QStringLiteral("/en-us/mdef")).isFile() &&
           QFileInfo(folder + QStringLiteral("/en-us.lm.bin")).isFile() &&
           QFileInfo(folder + QStringLiteral("/cmudict-en-us.dict")).isFile();
}

PocketSphinxRecognizer::PocketSphinxRecognizer(QString modelFolder,
                                               std::shared_ptr<CepstralMeanStore> means)
    : PocketSphinxRecognizer(std::move(modelFolder), std::move(means), Stretch{}) {}

PocketSphinxRecognizer::PocketSphinxRecognizer(QString modelFolder,
                                               std::shared_ptr<CepstralMeanStore> means,
                                               Stretch stretch)
    : decoder_(std::make_shared<Decoder>(std::move(modelFolder), std::move(means)))
    , stretch_(stretch)
    , queue_(std::make_unique<SerialQueue>(QStringLiteral("com.quillory.pocketsphinx"))) {}

PocketSphinxRecognizer::~PocketSphinxRecognizer() {
    // A recognition waiting for audio would keep the worker waiting.
    {
        std::lock_guard lock(tasksMutex_);
        for (const auto& weak : tasks_)
            if (auto task = weak.lock())
                task->cancel();
    }
    // A model load cannot be cut short, and on a busy machine it takes seconds: the worker is
    // joined on a thread of its own, so that a change of language never holds up the main thread.
    BackgroundTask::runDetached(
        [queue = std::shared_ptr<SerialQueue>(std::move(queue_))]() mutable { queue.reset(); });
}

std::optional<int> PocketSphinxRecognizer::decodingRate() const {
    return kDecoderRate;
}

void PocketSphinxRecognizer::setAvailabilityHandler(AvailabilityHandler) {
    // The model is a set of installed files: it never comes or goes while the program runs.
}

void PocketSphinxRecognizer::prepare() {
    if (prepareQueued_)
        return;
    prepareQueued_ = true;
    queue_->async([decoder = decoder_] { decoder->ensure(); });
}

std::shared_ptr<SpeechRecognitionTask>
PocketSphinxRecognizer::recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                        ResultHandler handler) {
    auto task = std::make_shared<Task>(std::move(request), std::move(handler), stretch_);
    {
        std::lock_guard lock(tasksMutex_);
        std::erase_if(tasks_, [](const auto& weak) { return weak.expired(); });
        tasks_.push_back(task);
    }
    queue_->async([task, decoder = decoder_] { task->run(*decoder); });
    return task;
}

std::shared_ptr<StreamingRecognizer> PocketSphinxProvider::create(const QString& locale) {
    QString normalised = locale;
    normalised.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (normalised.compare(QStringLiteral("en-US"), Qt::CaseInsensitive) != 0)
        return nullptr;
    return createDefault();
}

std::shared_ptr<StreamingRecognizer> PocketSphinxProvider::createDefault() {
    if (!hasAnyModel())
        return nullptr;
    return std::make_shared<PocketSphinxRecognizer>();
}

bool PocketSphinxProvider::hasAnyModel() {
    return PocketSphinxRecognizer::hasModel(PocketSphinxRecognizer::defaultModelFolder());
}

} // namespace quillory
