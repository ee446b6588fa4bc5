/*
 * Drives one model load at a time through the loader queue, keeping the shared recogniser state in
 * step. load chooses between downloading and loading from the cache, makes a new generation the
 * current one and submits to the queue. The queue's report is posted to the main thread and
 * handled by finish, which installs the engine only while its generation is still current. Every
 * posted closure holds a weak pointer to alive_, so none acts once the loader is destroyed; during
 * a download, timed ticks raise the shown progress in fixed steps, since the queue reports only
 * the end.
 */
#include "managers/WhisperModelLoader.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "managers/WhisperEngineConfiguration.h"
#include "managers/WhisperModelFiles.h"

#include <algorithm>

namespace quillory {

namespace {

// Ticks every half second add 0.05 up to 0.6, so starting from 0.1 the cap is reached after ten
// ticks, about five seconds.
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

WhisperModelLoader::WhisperModelLoader(std::shared_ptr<WhisperRecognizerState> state,
                                       std::shared_ptr<WhisperEngineLoader> engineLoader)
    : state_(std::move(state))
    , queue_(std::move(engineLoader)) {}

WhisperModelLoadingPhase WhisperModelLoader::loadingPhase() const {
    return state_->read(state_->loadingPhase);
}

// An unset callback makes every progress report a no-op.
void WhisperModelLoader::reportProgress(double progress, const QString& status) {
    if (onProgress)
        onProgress(progress, status);
}

void WhisperModelLoader::load(WhisperModel model, const std::optional<QString>& language,
                              Done done) {
    const QString name = variantName(model);
    const bool loading = state_->read(state_->isLoadingModel);
    std::optional<QString> loadingId;
    {
        std::lock_guard lock(state_->modelLock);
        loadingId = state_->loadingModelId;
    }
    Logger::whisper().info(QStringLiteral("loadModel呼び出し: %s, isLoadingModel=%{bool}d, "
                                          "loadingModelId=%s"),
                           name, loading, loadingId.value_or(QStringLiteral("nil")));
    // Checked first by each closure posted below, so none touches the loader after alive_ is gone.
    std::weak_ptr<int> alive = alive_;
    // A second request for the variant already loading is refused: the running load continues, and
    // done still runs, on a later main-thread turn and with no error.
    if (loading && loadingId == name) {
        Logger::whisper().debug(QStringLiteral("モデル %s はすでに読み込み中です"), name);
        if (done)
            MainThread::post([alive, done] {
                if (alive.lock())
                    done(std::nullopt);
            });
        return;
    }

    state_->write(state_->isLoadingModel, true);
    // Each load takes the next generation under the lock; isCurrent(generation) later tells
    // whether a newer load or an unload has replaced it.
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state_->modelLock);
        generation = ++state_->lastGeneration;
        state_->loadingModelId = name;
        state_->loadingGeneration = generation;
        state_->currentModel = model;
        state_->language = language;
    }
    Logger::whisper().info(QStringLiteral("モデル読み込み開始: %s"), name);

    const std::optional<QString> folder = WhisperModelFiles::localModelPath(model);
    // No complete model file in the cache means the variant must be fetched first.
    const bool downloading = !folder.has_value();
    if (downloading) {
        state_->write(state_->loadingPhase, WhisperModelLoadingPhase::Downloading);
        Logger::whisper().info(QStringLiteral("モデル %s をダウンロードします..."), name);
    } else {
        state_->write(state_->loadingPhase, WhisperModelLoadingPhase::Loading);
        Logger::whisper().info(QStringLiteral("モデル %s はローカルにキャッシュ済み: %s"), name,
                               *folder);
    }
    const QString status = downloading ? downloadingStatus() : loadingStatus();
    // Posted rather than called, so onProgress first hears of this load after load has returned.
    MainThread::post([this, alive, status] {
        if (alive.lock())
            reportProgress(0.1, status);
    });

    // A download names the variant for the engine to fetch, a cached load passes its folder;
    // either way the engine is prewarmed and loaded with debug logging.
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

    // Ticks run only for downloads, starting from the 0.1 just reported.
    if (downloading)
        scheduleDownloadTick(name, generation, 0.1);

    // The queue reports on its loading thread, or on this thread when a newer submit drops this
    // load before it starts; posting the report makes finish always run on the main thread.
    queue_.submit(generation, configuration,
                  [this, alive, name, generation, downloading,
                   done](WhisperModelLoaderQueue::Outcome outcome, const QString& failure) {
                      MainThread::post(
                          [this, alive, name, generation, downloading, outcome, failure, done] {
                              if (alive.lock())
                                  finish(name, generation, downloading, outcome, failure, done);
                          });
                  });
}

void WhisperModelLoader::finish(const QString& name, std::uint64_t generation, bool wasDownloading,
                                WhisperModelLoaderQueue::Outcome outcome, const QString& failure,
                                const Done& done) {
    using Outcome = WhisperModelLoaderQueue::Outcome;
    std::weak_ptr<int> alive = alive_;
    if (outcome == Outcome::Loaded) {
        // Nothing when a newer load or an unload has released the engine since.
        std::shared_ptr<WhisperTranscriber> engine = queue_.take(generation);
        // A load that downloaded first reports the loading phase at 0.7, before the completion at
        // 1.0.
        if (engine && wasDownloading && state_->isCurrent(generation)) {
            state_->write(state_->loadingPhase, WhisperModelLoadingPhase::Loading);
            reportProgress(0.7, loadingStatus());
        }
        // The callback above may have unloaded or replaced the model.
        if (engine && alive.lock() && state_->isCurrent(generation)) {
            {
                std::lock_guard lock(state_->modelLock);
                state_->whisperEngine = std::move(engine);
            }
            state_->write(state_->isModelLoaded, true);
            state_->write(state_->loadingPhase, WhisperModelLoadingPhase::Idle);
            reportProgress(1.0, QStringLiteral("モデル読み込み完了"));
            // onLoaded may destroy the loader; the alive check after these branches stops finish
            // from touching it afterwards.
            if (alive.lock() && onLoaded)
                onLoaded();
            Logger::whisper().info(QStringLiteral("モデル読み込み完了: %s"), name);
        } else {
            Logger::whisper().info(
                QStringLiteral("モデル切り替えが発生したため、%s の読み込み結果を破棄"), name);
            engine.reset();
        }
    } else if (outcome == Outcome::Cancelled) {
        // Only a newer submit or cancelAll cancels, and load, unload and shutdown have each
        // already replaced or reset this load's markers, so nothing is written.
        Logger::whisper().info(QStringLiteral("モデル切り替えが発生したため、%s の読み込みを中止"),
                               name);
    } else if (state_->isCurrent(generation)) {
        // A failure of the current load marks the model as not loaded and ends the loading phase.
        state_->write(state_->isModelLoaded, false);
        state_->write(state_->loadingPhase, WhisperModelLoadingPhase::Idle);
    } else {
        Logger::whisper().debug(QStringLiteral("モデル切り替えが発生したため、%s のエラーを無視"),
                                name);
    }
    if (!alive.lock())
        return;
    // Only the current load may clear the loading markers; a stale one would erase a newer load's.
    if (state_->isCurrent(generation))
        forgetLoad();
    // Even a failure of a superseded load reaches done as modelLoadFailed, although its state was
    // left alone above.
    if (done)
        done(outcome == Outcome::Failed ? std::optional(QuilloryError::modelLoadFailed(failure))
                                        : std::nullopt);
}

void WhisperModelLoader::scheduleDownloadTick(const QString& name, std::uint64_t generation,
                                              double progress) {
    std::weak_ptr<int> alive = alive_;
    MainThread::after(kDownloadTickInterval, [this, alive, name, generation, progress] {
        if (!alive.lock())
            return;
        // A tick of a stale load keeps its value and is not rescheduled either, so its chain ends.
        double next = progress;
        // Only the current load reports: a replaced one would show a stranger's progress.
        if (loadingPhase() == WhisperModelLoadingPhase::Downloading &&
            state_->isCurrent(generation)) {
            // From 0.1 the ticks show 0.15, 0.2 and so on up to 0.6, where the value stays while
            // ticks continue until the phase leaves Downloading.
            next = std::min(progress + kDownloadProgressStep, kDownloadProgressCap);
            reportProgress(next, downloadingStatus());
        }
        // The progress callback may have destroyed the loader, hence the renewed alive check
        // before rescheduling.
        if (alive.lock() && loadingPhase() == WhisperModelLoadingPhase::Downloading &&
            state_->isCurrent(generation))
            scheduleDownloadTick(name, generation, next);
    });
}

void WhisperModelLoader::forgetLoad() {
    // Clears only the loading markers; currentModel, language and the installed engine stay.
    state_->write(state_->isLoadingModel, false);
    {
        std::lock_guard lock(state_->modelLock);
        state_->loadingModelId.reset();
        state_->loadingGeneration = 0;
    }
    state_->write(state_->loadingPhase, WhisperModelLoadingPhase::Idle);
}

void WhisperModelLoader::unload() {
    // Cancelling first releases any engine loaded but not yet taken, so a finish still on its way
    // gets nothing from take.
    queue_.cancelAll();
    {
        std::lock_guard lock(state_->modelLock);
        state_->whisperEngine.reset();
    }
    state_->write(state_->isModelLoaded, false);
    forgetLoad();
    Logger::whisper().info(QStringLiteral("モデルをアンロードしました"));
}

bool WhisperModelLoader::shutdown(std::chrono::milliseconds timeout) {
    // Forgetting the load before cancelling makes a finish that still arrives see its generation
    // as stale, so it installs nothing.
    forgetLoad();
    queue_.cancelAll();
    // False when the loading thread is still inside the engine's load once the timeout has passed.
    if (queue_.waitUntilIdle(timeout))
        return true;
    Logger::whisper().error(QStringLiteral("モデルの読み込みが終了までに止まりませんでした"));
    return false;
}

} // namespace quillory
