#include "coordinators/DictationHistoryWriter.h"

#include "common/BackgroundTask.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/UserText.h"
#include "coordinators/DesktopPort.h"
#include "coordinators/HistoryPort.h"
#include "models/SettingsManager.h"

namespace quillory {

DictationHistoryWriter::DictationHistoryWriter(HistoryPort& historyManager,
                                               SettingsManager& settingsManager,
                                               DesktopPort& desktop)
    : historyManager_(historyManager)
    , settingsManager_(settingsManager)
    , desktop_(desktop) {}

void DictationHistoryWriter::captureContext() {
    recordingStartTime_ = MainThread::scheduler().currentDateTime();
    recordingAppContext_ = desktop_.frontmostApplicationName();
    if (recordingAppContext_ && recordingAppContext_->isEmpty())
        recordingAppContext_.reset();
}

void DictationHistoryWriter::save(const QString& finalText, const QString& recognized) {
    std::optional<double> duration;
    if (recordingStartTime_)
        duration = recordingStartTime_->msecsTo(MainThread::scheduler().currentDateTime()) / 1000.0;
    // The setting is read here, on the main thread, and handed to the background task.
    const bool saveHistory = settingsManager_.settings().saveHistory;
    if (saveHistory) {
        const std::optional<QString> original =
            recognized != finalText ? std::optional<QString>(recognized) : std::nullopt;
        const std::optional<QString> appContext = recordingAppContext_;
        HistoryPort* history = &historyManager_;
        BackgroundTask::runDetached([history, finalText, original, duration, appContext] {
            history->addEntry(finalText, original, duration, std::nullopt, appContext);
            Logger::history().info("履歴を保存しました（%s...）",
                                   Private(UserText::prefix(finalText, 30)));
        });
    }
    recordingStartTime_.reset();
    recordingAppContext_.reset();
}

} // namespace quillory
