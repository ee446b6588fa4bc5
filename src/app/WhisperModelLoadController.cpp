/*
 * Starts Whisper model loads and mirrors their progress and outcome onto the floating pill and the
 * shared load status. observeRecognizer() connects the recogniser's progress and completion
 * signals and the status's retry request; loadWhisperModelIfNeeded() and handleModelChange() both
 * reach startModelLoad() through app_.later. Each start increments modelLoadGeneration_, and
 * progress steps and failure reports carry the generation they began under, so reports of a
 * replaced or failed load are dropped. The callbacks first lock app_.alive and do nothing once the
 * application is gone.
 */
#include "app/WhisperModelLoadController.h"

#include "app/AppComponents.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "coordinators/RecordingCoordinator.h"
#include "coordinators/WhisperRecognizerPort.h"
#include "managers/WhisperModelLoadStatus.h"
#include "models/SettingsManager.h"
#include "views/FloatingPillState.h"
#include "views/FloatingPillWindowController.h"

#include <cmath>

namespace quillory {

WhisperModelLoadController::WhisperModelLoadController(AppComponents& app)
    : app_(app) {}

WhisperModelStatus WhisperModelLoadController::status() const {
    return app_.whisperModelStatus->status();
}

void WhisperModelLoadController::setModelStatus(WhisperModelStatus::Phase phase, double progress,
                                                const QString& failureReason) {
    app_.whisperModelStatus->setStatus(WhisperModelStatus{phase, progress, failureReason});
}

void WhisperModelLoadController::observeRecognizer() {
    const std::weak_ptr<void> alive = app_.alive;
    WhisperRecognizerPort* recognizer = app_.whisperRecognizer.get();
    QObject::connect(
        recognizer, &WhisperRecognizerPort::modelLoadProgressed, recognizer,
        [this, alive](double progress, const QString& status) {
            // A non-finite progress logs as 0; otherwise the cast truncates, e.g. 0.427 logs as
            // 42%.
            const auto percent = static_cast<long>(std::isfinite(progress) ? progress * 100 : 0);
            Logger::whisper().info("Whisperモデル読み込み進捗: %ld%% - %s", percent, status);
            auto reporter = alive.lock();
            // When the application is already gone, 0 is captured instead of reading the
            // generation; the posted step then stops at its own alive check.
            const std::uint64_t load = reporter ? modelLoadGeneration_ : 0;
            // The pill and the status are updated from the main thread, so the step is posted
            // rather than run in this slot.
            MainThread::post([this, alive, load, progress, percent, status] {
                auto owner = alive.lock();
                if (!owner) {
                    Logger::ui().error("FloatingPill: selfがnil");
                    return;
                }
                // A step that was on its way when its load ended must not bring the loading pill
                // back over the failure.
                if (modelLoadGeneration_ != load) {
                    Logger::ui().debug("FloatingPill: 終了した読み込みの進捗を破棄 (%ld%%)",
                                       percent);
                    return;
                }
                if (!app_.floatingPillWindowController) {
                    Logger::ui().error("FloatingPill: floatingPillWindowControllerがnil");
                    return;
                }
                Logger::ui().info("FloatingPill: setLoading(%ld%%, %s)", percent, status);
                app_.floatingPillWindowController->setLoading(progress, status);
                // The recogniser's phase at the time the step runs picks the status phase: only
                // Downloading maps to Downloading, and every other phase shows as Loading.
                setModelStatus(app_.whisperRecognizer->loadingPhase() ==
                                       WhisperModelLoadingPhase::Downloading
                                   ? WhisperModelStatus::Phase::Downloading
                                   : WhisperModelStatus::Phase::Loading,
                               progress);
            });
        });
    QObject::connect(recognizer, &WhisperRecognizerPort::modelLoaded, recognizer, [this, alive] {
        auto owner = alive.lock();
        if (!owner)
            return;
        Logger::whisper().info("Whisperモデル読み込み完了 - FloatingPillをidleに戻します");
        // Set at once, before the deferred work, so a loadWhisperModelIfNeeded() arriving in
        // between already skips.
        isWhisperModelLoaded_ = true;
        app_.later([this] {
            // After the progress steps posted before it.
            setModelStatus(WhisperModelStatus::Phase::Ready, 1.0);
            if (!app_.floatingPillWindowController) {
                Logger::ui().error(
                    "FloatingPill: floatingPillWindowControllerがnil（モデル読み込み完了時）");
                return;
            }
            Logger::ui().info("FloatingPill: setState(.idle)");
            app_.floatingPillWindowController->setState(FloatingPillState::idle());
        });
    });
    QObject::connect(app_.whisperModelStatus.get(), &WhisperModelLoadStatus::retryRequested,
                     app_.whisperModelStatus.get(), [this, alive] {
                         // A retry goes through the same skip checks, so it starts nothing while a
                         // model is loaded or a load is running.
                         if (auto owner = alive.lock())
                             loadWhisperModelIfNeeded();
                     });
}

void WhisperModelLoadController::loadWhisperModelIfNeeded() {
    const bool loading = app_.whisperRecognizer->isLoadingModel();
    // Either flag skips; otherwise the start is deferred through app_.later, and the loaded flag
    // stays false until modelLoaded arrives.
    if (isWhisperModelLoaded_ || loading) {
        Logger::whisper().debug(
            "loadWhisperModelIfNeeded: スキップ (loaded=%{bool}d, loading=%{bool}d)",
            isWhisperModelLoaded_, loading);
        return;
    }
    Logger::whisper().info("Whisperモデルを読み込み中: %s",
                           variantName(app_.settingsManager->settings().whisperModel));
    app_.later([this] {
        Logger::ui().info("loadWhisperModelIfNeeded: setLoading(0%%, モデルを準備中...)");
        startModelLoad(false);
    });
}

void WhisperModelLoadController::handleModelChange(WhisperModel model,
                                                   const AppSettings& settings) {
    // The engine is read from the delivered record: the manager still holds the previous one.
    if (settings.speechEngine != SpeechRecognitionEngine::Whisper) {
        // A model loaded earlier must not stand in for the newly chosen one later.
        isWhisperModelLoaded_ = false;
        // The status goes back to Idle with progress 0 and no reason, so the general page keeps no
        // earlier failure or Ready.
        setModelStatus(WhisperModelStatus::Phase::Idle);
        return;
    }
    Logger::whisper().info("Whisperモデルを切り替え: %s", variantName(model));
    // Cleared before the deferred reload so that a loadWhisperModelIfNeeded() in between does not
    // skip on the old model.
    isWhisperModelLoaded_ = false;
    app_.later([this] {
        Logger::ui().info("FloatingPill: 読み込み中状態に切り替え");
        startModelLoad(true);
    });
}

void WhisperModelLoadController::startModelLoad(bool unloadFirst) {
    if (app_.floatingPillWindowController)
        app_.floatingPillWindowController->setLoading(0, QStringLiteral("モデルを準備中..."));
    // Loading at 0 is set before any report of this load, so the page no longer shows the previous
    // load's outcome.
    setModelStatus(WhisperModelStatus::Phase::Loading);
    if (unloadFirst)
        app_.whisperRecognizer->unloadModel();
    // Pre-incremented, so the first load is numbered 1; the failure callback compares against this
    // value, e.g. a load numbered 3 that fails moves the counter to 4 and its late steps stamped 3
    // are dropped.
    const std::uint64_t load = ++modelLoadGeneration_;
    app_.recordingCoordinator->loadWhisperModel(
        [this, alive = app_.alive, load](std::optional<QString> failure) {
            auto owner = alive.lock();
            // A success is left to the modelLoaded connection, which sets Ready.
            if (!owner || !failure)
                return;
            if (modelLoadGeneration_ != load) {
                // A later load replaced this one and reports for itself.
                Logger::whisper().debug("置き換えられた読み込みのエラーを無視: %s", *failure);
                return;
            }
            // Moving the generation on makes this load's progress steps still queued fail their
            // match, so the loading pill does not come back over the blocked message.
            ++modelLoadGeneration_;
            Logger::whisper().error("Whisperモデル読み込みエラー: %s", *failure);
            // The pill's message is short-lived and cut; the general page keeps the whole reason.
            setModelStatus(WhisperModelStatus::Phase::Failed, 0, *failure);
            if (app_.floatingPillWindowController) {
                // Idle first: the blocked message returns to the state it covered.
                app_.floatingPillWindowController->setState(FloatingPillState::idle());
                // The whole failure text goes to the pill as a blocked message with a duration of
                // 2.0.
                app_.floatingPillWindowController->showBlockedMessage(*failure, 2.0);
            }
        });
}

} // namespace quillory
