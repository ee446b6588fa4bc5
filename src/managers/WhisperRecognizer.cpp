#include "managers/WhisperRecognizer.h"

#include "common/AppPaths.h"
#include "common/AudioResampler.h"
#include "common/AudioUtils.h"
#include "common/BackgroundTask.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/WavFileWriter.h"
#include "managers/DictionaryManager.h"
#include "managers/LocalWhisperEngineLoader.h"
#include "models/RawValueEnum.h"
#include "platform/CaptureAuthorization.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <exception>

namespace quillory {

namespace {

constexpr int kTargetSampleRate = 16000;
constexpr double kTranscriptionDelay = 0.05;
// The decoder keeps only the last 223 prompt tokens (half its text context, less the
// start-of-previous token); encoding more of a long dictionary would be wasted.
constexpr std::size_t maxPromptTokens = 223;
constexpr double kDownloadTickInterval = 0.5;
constexpr double kDownloadProgressStep = 0.05;
constexpr double kDownloadProgressCap = 0.6;

QString downloadingStatus() {
    return QStringLiteral("モデルをダウンロード中...");
}
QString loadingStatus() {
    return QStringLiteral("モデルを読み込み中...");
}

} // namespace

// State the background tasks share with the recogniser; they hold it, not the recogniser.
struct WhisperRecognizer::Shared {
    // The four flags. Every access is its own lock section of one field.
    mutable std::mutex stateLock;
    bool isRecording = false;
    bool isModelLoaded = false;
    bool isLoadingModel = false;
    WhisperModelLoadingPhase loadingPhase = WhisperModelLoadingPhase::Idle;

    // The engine and what the load in progress and the transcriptions read.
    mutable std::mutex modelLock;
    std::shared_ptr<WhisperTranscriber> whisperEngine;
    std::optional<QString> loadingModelId;
    // Numbers each load, so a load of A that was replaced by B and then by A again is not
    // mistaken for the current one. 0 while no load runs.
    std::uint64_t loadingGeneration = 0;
    std::uint64_t lastGeneration = 0;
    WhisperModel currentModel = WhisperModel::DistilLargev3;
    std::optional<QString> language = QStringLiteral("ja");

    mutable std::mutex promptLock;
    DictionaryPromptSource dictionaryPrompt;

    template <typename T> T read(const T& field) const {
        std::lock_guard lock(stateLock);
        return field;
    }
    template <typename T> void write(T& field, T value) {
        std::lock_guard lock(stateLock);
        field = value;
    }
    bool isCurrent(std::uint64_t generation) const {
        std::lock_guard lock(modelLock);
        return loadingModelId.has_value() && loadingGeneration == generation;
    }
};

// The open recording: the WAV file and the converter feeding it. The tap writes it on the capture
// thread; the main thread closes it only after the tap is gone, the lock makes sure of it.
struct WhisperRecognizer::Sink {
    std::mutex mutex;
    WavFileWriter writer;
    std::unique_ptr<AudioResampler> converter;
    std::vector<float> output;

    void close(bool flush) {
        std::lock_guard lock(mutex);
        if (!writer.isOpen())
            return;
        if (flush && converter) {
            output.clear();
            converter->flush(output);
            if (!output.empty())
                writer.write(output);
        }
        if (!writer.close())
            Logger::whisper().error(QStringLiteral("書き込みエラー: %s"),
                                    writer.errorDescription());
    }
};

WhisperRecognizer::WhisperRecognizer(std::shared_ptr<WhisperEngineLoader> loader,
                                     DictionaryPromptSource dictionaryPrompt,
                                     AudioCapture::Factory captureFactory)
    : shared_(std::make_shared<Shared>())
    , loader_(loader ? std::move(loader) : std::make_shared<LocalWhisperEngineLoader>())
    , captureFactory_(std::move(captureFactory)) {
    if (!dictionaryPrompt) {
        // Created here, on the main thread, rather than by the first transcription.
        DictionaryManager& dictionary = sharedDictionaryManager();
        dictionaryPrompt = [&dictionary] {
            return DictionaryPrompt{dictionary.promptString(), dictionary.promptWordCount()};
        };
    }
    shared_->dictionaryPrompt = std::move(dictionaryPrompt);
    deleteLeftoverRecordings();
}

DictionaryManager& WhisperRecognizer::sharedDictionaryManager() {
    static DictionaryManager instance;
    return instance;
}

WhisperRecognizer::~WhisperRecognizer() {
    // Nobody is left to take its text: free the engine at its next step.
    if (transcriptionCancel_)
        transcriptionCancel_->store(true);
    const bool recording = isRecording();
    releaseCapture();
    // Nobody will transcribe a recording that was still running.
    if (recording && !tempAudioURL_.isEmpty())
        AudioUtils::deleteTempAudioFile(tempAudioURL_);
}

// MARK: - Model cache

QString WhisperRecognizer::modelCacheRoot() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath() + QStringLiteral("/Documents");
    return documents + QStringLiteral("/huggingface/models/ggerganov/whisper.cpp");
}

QString WhisperRecognizer::modelFileName(WhisperModel model) {
    return QStringLiteral("ggml-") + rawValue(model) + QStringLiteral(".bin");
}

std::optional<QString> WhisperRecognizer::localModelPath(WhisperModel model) {
    const QString folder = modelCacheRoot() + QLatin1Char('/') + variantName(model);
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    // The engine renames a download into place only once it is verified, so the file being
    // there means the variant is complete.
    if (!QFileInfo(folder + QLatin1Char('/') + modelFileName(model)).isFile())
        return std::nullopt;
    return folder;
}

QList<WhisperModel> WhisperRecognizer::downloadedModels() {
    QList<WhisperModel> models;
    for (const WhisperModel model : RawValueEnum<WhisperModel>::cases) {
        if (localModelPath(model))
            models.append(model);
    }
    return models;
}

// MARK: - Flags

bool WhisperRecognizer::isRecording() const {
    return shared_->read(shared_->isRecording);
}

bool WhisperRecognizer::isLoadingModel() const {
    return shared_->read(shared_->isLoadingModel);
}

WhisperModelLoadingPhase WhisperRecognizer::loadingPhase() const {
    return shared_->read(shared_->loadingPhase);
}

bool WhisperRecognizer::isModelLoaded() const {
    if (!shared_->read(shared_->isModelLoaded))
        return false;
    std::lock_guard lock(shared_->modelLock);
    return static_cast<bool>(shared_->whisperEngine);
}

WhisperModel WhisperRecognizer::currentModel() const {
    std::lock_guard lock(shared_->modelLock);
    return shared_->currentModel;
}

std::optional<QString> WhisperRecognizer::language() const {
    std::lock_guard lock(shared_->modelLock);
    return shared_->language;
}

void WhisperRecognizer::setRecording(bool value) {
    shared_->write(shared_->isRecording, value);
}

void WhisperRecognizer::setLanguage(const std::optional<QString>& language) {
    std::lock_guard lock(shared_->modelLock);
    shared_->language = language;
}

void WhisperRecognizer::setDictionaryPromptSource(DictionaryPromptSource source) {
    std::lock_guard lock(shared_->promptLock);
    shared_->dictionaryPrompt = std::move(source);
}

// MARK: - Loading

void WhisperRecognizer::reportProgress(double progress, const QString& status) {
    if (onModelLoadProgress)
        onModelLoadProgress(progress, status);
}

void WhisperRecognizer::loadModel(WhisperModel model, const std::optional<QString>& language,
                                  std::function<void(std::optional<QuilloryError>)> done) {
    const QString name = variantName(model);
    const bool loading = isLoadingModel();
    std::optional<QString> loadingId;
    {
        std::lock_guard lock(shared_->modelLock);
        loadingId = shared_->loadingModelId;
    }
    Logger::whisper().info(QStringLiteral("loadModel呼び出し: %s, isLoadingModel=%{bool}d, "
                                          "loadingModelId=%s"),
                           name, loading, loadingId.value_or(QStringLiteral("nil")));
    std::weak_ptr<int> alive = alive_;
    if (loading && loadingId == name) {
        Logger::whisper().debug(QStringLiteral("モデル %s はすでに読み込み中です"), name);
        if (done)
            MainThread::post([alive, done] {
                if (alive.lock())
                    done(std::nullopt);
            });
        return;
    }

    shared_->write(shared_->isLoadingModel, true);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(shared_->modelLock);
        generation = ++shared_->lastGeneration;
        shared_->loadingModelId = name;
        shared_->loadingGeneration = generation;
        shared_->currentModel = model;
        shared_->language = language;
    }
    Logger::whisper().info(QStringLiteral("モデル読み込み開始: %s"), name);

    const std::optional<QString> folder = localModelPath(model);
    const bool downloading = !folder.has_value();
    if (downloading) {
        shared_->write(shared_->loadingPhase, WhisperModelLoadingPhase::Downloading);
        Logger::whisper().info(QStringLiteral("モデル %s をダウンロードします..."), name);
    } else {
        shared_->write(shared_->loadingPhase, WhisperModelLoadingPhase::Loading);
        Logger::whisper().info(QStringLiteral("モデル %s はローカルにキャッシュ済み: %s"), name,
                               *folder);
    }
    const QString status = downloading ? downloadingStatus() : loadingStatus();
    MainThread::post([this, alive, status] {
        if (alive.lock())
            reportProgress(0.1, status);
    });

    WhisperEngineConfiguration configuration;
    if (downloading) {
        configuration.model = name;
        configuration.download = true;
    } else {
        configuration.modelFolder = folder;
        configuration.download = false;
    }
    configuration.verbose = true;
    configuration.logLevel = WhisperEngineConfiguration::LogLevel::Debug;
    configuration.prewarm = true;
    configuration.load = true;
    configuration.useBackgroundDownloadSession = false;

    if (downloading)
        scheduleDownloadTick(name, generation, 0.1);

    BackgroundTask::runDetached(
        [this, alive, loader = loader_, configuration, name, generation, downloading, done] {
            std::shared_ptr<WhisperTranscriber> engine;
            std::optional<QString> failure;
            try {
                engine = loader->load(configuration);
                if (!engine)
                    failure = QStringLiteral("モデルを読み込めませんでした");
            } catch (const std::exception& error) {
                failure = QString::fromUtf8(error.what());
            } catch (...) {
                failure = QStringLiteral("モデルを読み込めませんでした");
            }
            MainThread::post([this, alive, name, generation, downloading, engine, failure, done] {
                if (alive.lock())
                    finishLoad(name, generation, downloading, engine, failure, done);
            });
        });
}

void WhisperRecognizer::finishLoad(const QString& name, std::uint64_t generation,
                                   bool wasDownloading, std::shared_ptr<WhisperTranscriber> engine,
                                   std::optional<QString> failure,
                                   const std::function<void(std::optional<QuilloryError>)>& done) {
    std::weak_ptr<int> alive = alive_;
    if (!failure) {
        if (wasDownloading && shared_->isCurrent(generation)) {
            shared_->write(shared_->loadingPhase, WhisperModelLoadingPhase::Loading);
            reportProgress(0.7, loadingStatus());
        }
        // The callback above may have unloaded or replaced the model.
        if (alive.lock() && shared_->isCurrent(generation)) {
            {
                std::lock_guard lock(shared_->modelLock);
                shared_->whisperEngine = std::move(engine);
            }
            shared_->write(shared_->isModelLoaded, true);
            shared_->write(shared_->loadingPhase, WhisperModelLoadingPhase::Idle);
            reportProgress(1.0, QStringLiteral("モデル読み込み完了"));
            if (alive.lock() && onModelLoaded)
                onModelLoaded();
            Logger::whisper().info(QStringLiteral("モデル読み込み完了: %s"), name);
        } else {
            Logger::whisper().info(
                QStringLiteral("モデル切り替えが発生したため、%s の読み込み結果を破棄"), name);
            engine.reset();
        }
    } else if (shared_->isCurrent(generation)) {
        shared_->write(shared_->isModelLoaded, false);
        shared_->write(shared_->loadingPhase, WhisperModelLoadingPhase::Idle);
    } else {
        Logger::whisper().debug(QStringLiteral("モデル切り替えが発生したため、%s のエラーを無視"),
                                name);
    }
    if (!alive.lock())
        return;
    if (shared_->isCurrent(generation)) {
        shared_->write(shared_->isLoadingModel, false);
        {
            std::lock_guard lock(shared_->modelLock);
            shared_->loadingModelId.reset();
            shared_->loadingGeneration = 0;
        }
        shared_->write(shared_->loadingPhase, WhisperModelLoadingPhase::Idle);
    }
    if (done)
        done(failure ? std::optional(QuilloryError::modelLoadFailed(*failure)) : std::nullopt);
}

void WhisperRecognizer::scheduleDownloadTick(const QString& name, std::uint64_t generation,
                                             double progress) {
    std::weak_ptr<int> alive = alive_;
    MainThread::after(kDownloadTickInterval, [this, alive, name, generation, progress] {
        if (!alive.lock())
            return;
        double next = progress;
        // Only the current load reports: a replaced one would show a stranger's progress.
        if (loadingPhase() == WhisperModelLoadingPhase::Downloading &&
            shared_->isCurrent(generation)) {
            next = std::min(progress + kDownloadProgressStep, kDownloadProgressCap);
            reportProgress(next, downloadingStatus());
        }
        if (alive.lock() && loadingPhase() == WhisperModelLoadingPhase::Downloading &&
            shared_->isCurrent(generation))
            scheduleDownloadTick(name, generation, next);
    });
}

void WhisperRecognizer::unloadModel() {
    {
        std::lock_guard lock(shared_->modelLock);
        shared_->whisperEngine.reset();
    }
    shared_->write(shared_->isModelLoaded, false);
    shared_->write(shared_->isLoadingModel, false);
    {
        std::lock_guard lock(shared_->modelLock);
        shared_->loadingModelId.reset();
        shared_->loadingGeneration = 0;
    }
    shared_->write(shared_->loadingPhase, WhisperModelLoadingPhase::Idle);
    Logger::whisper().info(QStringLiteral("モデルをアンロードしました"));
}

// MARK: - Recording

int WhisperRecognizer::outputCapacity(int inputFrames, double inputRate) {
    if (!(inputRate > 0) || inputFrames <= 0)
        return 0;
    return static_cast<int>(static_cast<double>(inputFrames) * kTargetSampleRate / inputRate);
}

void WhisperRecognizer::failStart(const AnyError& error) {
    setRecording(false);
    if (onError)
        onError(dictation_, error);
}

void WhisperRecognizer::releaseCapture() {
    if (audioEngine_) {
        if (audioEngine_->isRunning())
            audioEngine_->stop();
        audioEngine_->removeTap();
    }
    if (audioFile_)
        audioFile_->close(false);
    audioFile_.reset();
    audioEngine_.reset();
}

void WhisperRecognizer::startRecording(std::uint64_t dictation) {
    if (isRecording())
        return;
    dictation_ = dictation;
    if (CaptureAuthorization::current()->microphoneStatus() !=
        CaptureAuthorization::Status::Authorized) {
        if (onError)
            onError(dictation,
                    QuilloryError::permissionDenied(QuilloryError::Permission::Microphone));
        return;
    }
    setRecording(true);
    tempAudioURL_ = AudioUtils::createTempAudioURL(QString::fromLatin1(recordingPrefix));
    if (tempAudioURL_.isEmpty())
        return failStart(
            QuilloryError::recordingFailed(QStringLiteral("一時ファイルの作成に失敗")));

    // What a failed start left behind goes now; its file, if any, is already closed and empty.
    releaseCapture();
    audioEngine_ = captureFactory_ ? captureFactory_() : AudioCapture::make();
    if (!audioEngine_)
        return failStart(
            QuilloryError::recordingFailed(QStringLiteral("AudioEngineの初期化に失敗")));

    const AudioFormat inputFormat = audioEngine_->inputFormat();
    if (!(inputFormat.sampleRate > 0)) {
        setRecording(false);
        if (onError)
            onError(dictation_, QuilloryError::invalidAudioFormat());
        return;
    }

    auto sink = std::make_shared<Sink>();
    if (!sink->writer.open(tempAudioURL_, kTargetSampleRate, 1))
        return failStart(SystemError{QStringLiteral("com.quillory.audiofile"), 0,
                                     sink->writer.errorDescription()});
    audioFile_ = sink;

    if (inputFormat.channelCount <= 0)
        return failStart(
            QuilloryError::recordingFailed(QStringLiteral("オーディオコンバーターの作成に失敗")));
    sink->converter = std::make_unique<AudioResampler>(inputFormat.sampleRate,
                                                       inputFormat.channelCount, kTargetSampleRate);

    std::weak_ptr<int> alive = alive_;
    const double inputRate = inputFormat.sampleRate;
    audioEngine_->installTap(tapFrameCount,
                             [this, alive, sink, inputRate](const AudioPCMBuffer& buffer) {
                                 // Capture thread: everything but the level and the file goes to
                                 // the main thread.
                                 if (alive.expired())
                                     return;
                                 std::lock_guard lock(sink->mutex);
                                 if (!sink->writer.isOpen())
                                     return;
                                 const float level = AudioUtils::calculateNormalizedLevel(buffer);
                                 MainThread::post([this, alive, level] {
                                     if (alive.lock() && onAudioLevelUpdate)
                                         onAudioLevelUpdate(level);
                                 });
                                 const int capacity = outputCapacity(buffer.frameLength, inputRate);
                                 if (capacity <= 0)
                                     return;
                                 // The converter takes each buffer exactly once and keeps what it
                                 // cannot finish yet for the next one (or the flush at the stop),
                                 // so no audio is repeated or lost.
                                 sink->output.clear();
                                 sink->output.reserve(static_cast<std::size_t>(capacity) + 64);
                                 sink->converter->process(buffer, sink->output);
                                 if (!sink->output.empty() && !sink->writer.write(sink->output))
                                     Logger::whisper().error(QStringLiteral("書き込みエラー: %s"),
                                                             sink->writer.errorDescription());
                             });

    if (const auto failure = audioEngine_->start())
        return failStart(*failure);

    MainThread::post([this, alive] {
        if (alive.lock() && onRecordingStarted)
            onRecordingStarted();
    });
    Logger::whisper().info(QStringLiteral("録音を開始しました"));
}

void WhisperRecognizer::stopRecording() {
    if (!isRecording())
        return;
    setRecording(false);
    if (audioEngine_) {
        audioEngine_->stop();
        audioEngine_->removeTap();
    }
    Logger::whisper().info(QStringLiteral("録音を停止しました"));
    if (audioFile_)
        audioFile_->close(true);
    audioFile_.reset();
    audioEngine_.reset();

    const std::uint64_t dictation = dictation_;
    if (tempAudioURL_.isEmpty()) {
        if (onError)
            onError(dictation, QuilloryError::transcriptionFailed(
                                   QStringLiteral("録音ファイルが見つかりません")));
        return;
    }
    const QString path = tempAudioURL_;
    std::weak_ptr<int> alive = alive_;
    MainThread::after(kTranscriptionDelay, [this, alive, path, dictation] {
        if (!alive.lock()) {
            AudioUtils::deleteTempAudioFile(path);
            return;
        }
        transcribe(path, dictation);
    });
}

void WhisperRecognizer::cancelRecording() {
    if (!isRecording())
        return;
    setRecording(false);
    if (audioEngine_) {
        audioEngine_->stop();
        audioEngine_->removeTap();
    }
    if (audioFile_)
        audioFile_->close(false);
    audioFile_.reset();
    audioEngine_.reset();
    if (!tempAudioURL_.isEmpty())
        AudioUtils::deleteTempAudioFile(tempAudioURL_);
    tempAudioURL_.clear();
    Logger::whisper().info(QStringLiteral("録音をキャンセルしました"));
}

void WhisperRecognizer::forceCleanup() {
    Logger::whisper().info(QStringLiteral("Whisper強制クリーンアップを実行"));
    // The dictation is abandoned: a transcription still running for it stops at its next step
    // and reports nothing.
    if (transcriptionCancel_)
        transcriptionCancel_->store(true);
    if (audioEngine_) {
        if (audioEngine_->isRunning()) {
            Logger::whisper().error(QStringLiteral("audioEngineが動作中のため強制停止します"));
            audioEngine_->stop();
        }
        audioEngine_->removeTap();
    }
    setRecording(false);
    if (audioFile_)
        audioFile_->close(false);
    audioFile_.reset();
    audioEngine_.reset();
    if (!tempAudioURL_.isEmpty()) {
        AudioUtils::deleteTempAudioFile(tempAudioURL_);
        tempAudioURL_.clear();
    }
}

// MARK: - Transcription

WhisperDecodingOptions
WhisperRecognizer::decodingOptions(const std::optional<QString>& language, bool hasPromptText,
                                   const std::optional<std::vector<std::int32_t>>& promptTokens) {
    WhisperDecodingOptions options;
    options.verbose = false;
    options.task = WhisperDecodingOptions::Task::Transcribe;
    options.language = language;
    options.temperature = 0.0f;
    options.temperatureIncrementOnFallback = 0.2f;
    options.temperatureFallbackCount = 2;
    options.sampleLength = 224;
    options.topK = 5;
    options.usePrefillPrompt = hasPromptText;
    options.usePrefillCache = false;
    options.detectLanguage = std::nullopt;
    options.skipSpecialTokens = true;
    options.withoutTimestamps = true;
    options.wordTimestamps = false;
    options.maxInitialTimestamp = std::nullopt;
    options.maxWindowSeek = std::nullopt;
    options.clipTimestamps = {};
    options.windowClipTime = 1.0f;
    options.promptTokens = promptTokens;
    options.prefixTokens = std::nullopt;
    options.suppressBlank = true;
    options.suppressTokens = std::nullopt;
    options.compressionRatioThreshold = 2.8f;
    options.logProbThreshold = -1.5f;
    options.firstTokenLogProbThreshold = -1.5f;
    options.noSpeechThreshold = 0.5f;
    options.concurrentWorkerCount = std::nullopt;
    options.chunkingStrategy = std::nullopt;
    return options;
}

void WhisperRecognizer::transcribe(const QString& path, std::uint64_t dictation) {
    std::weak_ptr<int> alive = alive_;
    // The finished transcription hands its file back on the main thread; tempAudioURL is cleared
    // only while it still names this file, not a recording started since.
    auto finish = [this, alive, path](std::function<void()> report) {
        MainThread::post([this, alive, path, report = std::move(report)] {
            if (alive.lock())
                report();
            AudioUtils::deleteTempAudioFile(path);
            if (alive.lock() && tempAudioURL_ == path)
                tempAudioURL_.clear();
        });
    };
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    transcriptionCancel_ = cancelled;
    BackgroundTask::runDetached([this, alive, shared = shared_, path, dictation, finish,
                                 cancelled] {
        std::shared_ptr<WhisperTranscriber> engine;
        std::optional<QString> language;
        {
            std::lock_guard lock(shared->modelLock);
            engine = shared->whisperEngine;
            language = shared->language;
        }
        if (!engine) {
            // The recording cannot be transcribed any more; keeping it would only leave the
            // user's words on disk.
            finish([this, dictation] {
                if (onError)
                    onError(dictation, QuilloryError::modelNotLoaded());
            });
            return;
        }
        Logger::whisper().info(QStringLiteral("文字起こしを開始... (%s)"),
                               QFileInfo(path).fileName());
        Logger::whisper().debug(QStringLiteral("言語設定: %s"),
                                language.value_or(QStringLiteral("auto")));

        DictionaryPromptSource source;
        {
            std::lock_guard lock(shared->promptLock);
            source = shared->dictionaryPrompt;
        }
        const DictionaryPrompt prompt = source ? source() : DictionaryPrompt{};
        std::optional<std::vector<std::int32_t>> promptTokens;
        if (!prompt.text.isEmpty() && engine->hasTokenizer()) {
            promptTokens = engine->encode(prompt.text, maxPromptTokens);
            Logger::whisper().info(QStringLiteral("辞書プロンプト適用: %s"), Private(prompt.text));
            Logger::whisper().info(QStringLiteral("辞書トークン数: %ld, 単語数: %ld"),
                                   static_cast<long>(promptTokens->size()), prompt.wordCount);
        } else {
            Logger::whisper().debug(QStringLiteral("辞書プロンプトなし"));
        }
        const WhisperDecodingOptions options =
            decodingOptions(language, !prompt.text.isEmpty(), promptTokens);

        try {
            const QStringList texts = engine->transcribe(path, options, cancelled);
            if (cancelled->load()) {
                finish([] {});
                return;
            }
            const QString text = texts.join(QLatin1Char(' ')).trimmed();
            Logger::whisper().info(QStringLiteral("文字起こし完了: %s"), Private(text));
            finish([this, dictation, text] {
                if (onTranscriptionComplete)
                    onTranscriptionComplete(dictation, text);
            });
        } catch (const std::exception& error) {
            if (cancelled->load()) {
                finish([] {});
                return;
            }
            const QString description = QString::fromUtf8(error.what());
            Logger::whisper().error(QStringLiteral("文字起こしエラー: %s"), description);
            finish([this, dictation, description] {
                if (onError)
                    onError(dictation, QuilloryError::transcriptionFailed(description));
            });
        }
    });
}

// MARK: - Start-up

void WhisperRecognizer::deleteLeftoverRecordings() {
    const QString folder = AppPaths::recordingsFolder();
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QString::fromLatin1(recordingPrefix) + QStringLiteral("_*.wav")},
                      QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names)
        AudioUtils::deleteTempAudioFile(dir.filePath(name));
}

} // namespace quillory
