#include "platform/PocketSphinxRecognizer.h"

#include "common/AudioResampler.h"
#include "common/BackgroundTask.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/SerialQueue.h"

#include <QFileInfo>

#include <pocketsphinx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace quillory {

struct PocketSphinxRecognizer::Decoder {
    explicit Decoder(QString modelFolder)
        : folder(std::move(modelFolder)) {}

    // Set once, before the worker thread starts, and never changed: the worker's reads are
    // ordered after the write by the thread's start alone, with no hand-over to rely on.
    const QString folder;
    ps_decoder_t* decoder = nullptr; // worker thread only
    bool failed = false;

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
};

class PocketSphinxRecognizer::Task : public SpeechRecognitionTask,
                                     public std::enable_shared_from_this<Task> {
public:
    Task(std::shared_ptr<SpeechRecognitionRequest> request, ResultHandler handler)
        : request_(std::move(request))
        , handler_(std::move(handler)) {}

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
    std::atomic<bool> cancelled_{false};
    std::mutex takenMutex_;
    bool allAudioTaken_ = false;
    std::function<void()> takenHandler_;
};

void PocketSphinxRecognizer::Task::run(Decoder& decoder) {
    if (cancelled_)
        return;
    if (!decoder.ensure()) {
        deliver(std::nullopt,
                error(ModelLoadFailed, QStringLiteral("音声認識モデルを読み込めませんでした")));
        return;
    }
    ps_decoder_t* ps = decoder.decoder;
    if (ps_start_utt(ps) < 0) {
        deliver(std::nullopt,
                error(DecodingFailed, QStringLiteral("音声認識を開始できませんでした")));
        return;
    }
    std::unique_ptr<AudioResampler> resampler;
    std::vector<float> mono;
    std::vector<std::int16_t> pcm;
    QString last;
    bool heardAudio = false;
    bool failed = false;

    auto decode = [&]() {
        pcm.resize(mono.size());
        std::transform(mono.begin(), mono.end(), pcm.begin(), [](float v) {
            const float clamped = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
            return static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
        });
        mono.clear();
        if (pcm.empty())
            return;
        if (ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, FALSE) < 0)
            failed = true;
    };

    SpeechRecognitionRequest::Chunk chunk;
    while (!failed) {
        const auto next = request_->next(chunk);
        if (next == SpeechRecognitionRequest::Next::Interrupted) {
            ps_end_utt(ps);
            return;
        }
        if (next == SpeechRecognitionRequest::Next::Ended) {
            markAllAudioTaken();
            break;
        }
        heardAudio = true;
        if (!resampler || resampler->inputRate() != std::round(chunk.format.sampleRate) ||
            resampler->inputChannels() != static_cast<int>(chunk.channels.size())) {
            if (resampler)
                resampler->flush(mono);
            resampler = std::make_unique<AudioResampler>(
                chunk.format.sampleRate, static_cast<int>(chunk.channels.size()), 16000);
        }
        std::vector<const float*> pointers;
        for (const auto& channel : chunk.channels)
            pointers.push_back(channel.data());
        resampler->process(pointers.data(), chunk.frameCount(), mono);
        decode();
        const QString text = hypothesis(ps);
        if (request_->shouldReportPartialResults && !text.isEmpty() && text != last) {
            last = text;
            deliver(SpeechRecognitionResult{text, false}, std::nullopt);
        }
    }
    if (resampler)
        resampler->flush(mono);
    decode();
    ps_end_utt(ps);
    if (cancelled_)
        return;
    if (failed) {
        deliver(std::nullopt, error(DecodingFailed, QStringLiteral("音声を認識できませんでした")));
        return;
    }
    const QString text = hypothesis(ps);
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

PocketSphinxRecognizer::PocketSphinxRecognizer(QString modelFolder)
    : decoder_(std::make_shared<Decoder>(std::move(modelFolder)))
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
    auto task = std::make_shared<Task>(std::move(request), std::move(handler));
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
