/*
 * Turns the recording coordinator's signals into changes of the pill and the tray's recording
 * mark. Phase changes and input levels act at once, guarded by the weak `alive` token; the other
 * signals log and then hand their work to `app_.later`. Failures go through showFailure, which
 * shows the reason over an idle pill and arms `failureEnd_`. When that timer expires,
 * updateFloatingPillVisibility decides whether the pill stays, by the same rule used when the
 * showFloatingBar setting changes.
 */
#include "app/RecordingPillRelay.h"

#include "app/AppComponents.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "coordinators/RecordingCoordinator.h"
#include "managers/TrayMenuManager.h"
#include "models/SettingsManager.h"
#include "state/RecordingState.h"
#include "views/FloatingPillState.h"
#include "views/FloatingPillWindowController.h"

namespace quillory {

RecordingPillRelay::RecordingPillRelay(AppComponents& app, QObject* parent)
    : QObject(parent)
    , app_(app) {}

void RecordingPillRelay::connectCoordinator() {
    // A weak copy of the components' liveness token: once the token is dropped, the phase and
    // level handlers below do nothing, even if the coordinator still emits.
    const std::weak_ptr<void> alive = app_.alive;
    RecordingCoordinator* c = app_.recordingCoordinator.get();
    // Handled synchronously, before the coordinator stores the new phase, so the tray and the pill
    // change in the same turn as the phase itself.
    connect(c, &RecordingCoordinator::phaseAboutToChange, this,
            [this, alive](RecordingPhase phase) {
                if (auto owner = alive.lock())
                    handleStateChange(phase);
            });
    // Level updates go straight to the pill when it exists and are dropped otherwise; nothing is
    // deferred or queued.
    connect(c, &RecordingCoordinator::audioLevelUpdated, this, [this, alive](float level) {
        if (auto owner = alive.lock(); owner && app_.floatingPillWindowController)
            app_.floatingPillWindowController->updateAudioLevel(level);
    });
    // A blocked start shows its reason for a fixed 2 seconds, but unlike showFailure it neither
    // resets the pill to idle nor touches `failureEnd_`.
    connect(c, &RecordingCoordinator::recordingBlocked, this, [this](const QString& reason) {
        Logger::recording().info("録音がブロックされました: %s", reason);
        app_.later([this, reason] {
            if (app_.floatingPillWindowController)
                app_.floatingPillWindowController->showBlockedMessage(reason, 2.0);
        });
    });
    // A lost dictation, a cut-off recording, an unsaved history entry and a held keyboard all end
    // in showFailure, each handed to `app_.later` after its log line.
    connect(c, &RecordingCoordinator::dictationFailed, this, [this](const QString& reason) {
        Logger::recording().info("録音のテキストが失われました: %s", reason);
        app_.later([this, reason] { showFailure(reason); });
    });
    connect(c, &RecordingCoordinator::recordingCutOff, this, [this](const QString& reason) {
        Logger::recording().info("録音が途中で途切れたことを知らせます: %s", reason);
        app_.later([this, reason] { showFailure(reason); });
    });
    connect(c, &RecordingCoordinator::historyUnsaved, this, [this](const QString& reason) {
        Logger::history().info("履歴に保存できなかった録音があることを知らせます: %s", reason);
        app_.later([this, reason] { showFailure(reason); });
    });
    // The input manager has logged why no key was sent.
    connect(c, &RecordingCoordinator::keyboardHeld, this,
            [this](const QString& reason) { app_.later([this, reason] { showFailure(reason); }); });
    // The streamed text, like the start and end below, reaches the pill only if the pill exists
    // when the deferred work runs.
    connect(c, &RecordingCoordinator::llmStreamingTextUpdated, this, [this](const QString& text) {
        app_.later([this, text] {
            if (app_.floatingPillWindowController)
                app_.floatingPillWindowController->updateStreamingText(text);
        });
    });
    connect(c, &RecordingCoordinator::llmStreamingStarted, this, [this] {
        app_.later([this] {
            if (app_.floatingPillWindowController)
                app_.floatingPillWindowController->startStreamingText();
        });
    });
    connect(c, &RecordingCoordinator::llmStreamingEnded, this, [this] {
        app_.later([this] {
            if (app_.floatingPillWindowController)
                app_.floatingPillWindowController->endStreamingText();
        });
    });
}

void RecordingPillRelay::handleStateChange(RecordingPhase phase) {
    FloatingPillWindowController* pill = app_.floatingPillWindowController.get();
    // Idle clears the tray mark and gives the pill its idle face; whether the pill then stays on
    // screen depends only on showFloatingBar.
    if (phase == RecordingPhase::Idle) {
        if (app_.trayMenuManager)
            app_.trayMenuManager->setRecordingState(false);
        if (pill)
            pill->setState(FloatingPillState::idle());
        // The phase is published before it is stored, so the rule is applied to `phase` itself.
        if (!pill)
            return;
        if (app_.settingsManager->settings().showFloatingBar) {
            pill->show();
            Logger::ui().debug("FloatingPill: 表示");
        } else {
            pill->hide();
            Logger::ui().debug("FloatingPill: showFloatingBar=OFFのため非表示");
        }
        return;
    }
    // Every other phase counts as busy. The tray shows recording only for Recording. The pill is
    // forced visible, with the recording face for Recording and the processing face for any other
    // non-idle phase.
    if (app_.trayMenuManager)
        app_.trayMenuManager->setRecordingState(phase == RecordingPhase::Recording);
    if (pill) {
        pill->show();
        pill->setState(phase == RecordingPhase::Recording ? FloatingPillState::recording()
                                                          : FloatingPillState::processing());
    }
}

void RecordingPillRelay::showFailure(const QString& reason) {
    FloatingPillWindowController* pill = app_.floatingPillWindowController.get();
    // A new recording already shows its own state.
    if (!pill || !app_.recordingState || app_.recordingState->phase() != RecordingPhase::Idle)
        return;
    // The pill went away with the idle phase when the settings hide it; the message brings it
    // back for as long as it shows.
    pill->show();
    // Idle first: the message returns to the state it covers.
    pill->setState(FloatingPillState::idle());
    pill->showBlockedMessage(reason, failureSeconds);
    // Cancelling the previous end first means two failures one second apart keep the pill until 2
    // seconds after the second one, instead of hiding it 1 second into the second message.
    failureEnd_.cancel();
    const std::weak_ptr<void> alive = app_.alive;
    // When the time is up, the pill is not simply hidden: updateFloatingPillVisibility keeps it if
    // a recording has started meanwhile or if the setting shows it.
    failureEnd_ = MainThread::after(failureSeconds, [this, alive] {
        if (auto owner = alive.lock())
            updateFloatingPillVisibility();
    });
}

void RecordingPillRelay::updateFloatingPillVisibility() {
    FloatingPillWindowController* pill = app_.floatingPillWindowController.get();
    if (!pill)
        return;
    // Busy means any non-idle phase; with no recording state, the pill follows the setting alone.
    const bool busy = app_.recordingState && app_.recordingState->phase() != RecordingPhase::Idle;
    if (busy || app_.settingsManager->settings().showFloatingBar) {
        pill->show();
        Logger::ui().debug("FloatingPill: 表示");
    } else {
        pill->hide();
        Logger::ui().debug("FloatingPill: showFloatingBar=OFFのため非表示");
    }
}

} // namespace quillory
