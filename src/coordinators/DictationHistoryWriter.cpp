/*
 * Saves the finished text of a dictation to the history, with its duration and its frontmost
 * application, and counts the saves handed to the store until the store reports them.
 * captureContext runs at a recording's start, save uses that context and then clears it, and
 * waitForSaves blocks on the shared count at the end of the run. Store reports log and count on
 * whatever thread they arrive, while onSaveReported is posted to the main thread and skipped once
 * the writer is destroyed.
 */
#include "coordinators/DictationHistoryWriter.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/UserText.h"
#include "coordinators/DesktopPort.h"
#include "coordinators/HistoryPort.h"
#include "models/SettingsManager.h"

#include <condition_variable>
#include <mutex>

namespace quillory {

// Count of saves not yet reported; `none` wakes waiters when the count drops to zero.
struct DictationHistoryWriter::Outstanding {
    std::mutex mutex;
    std::condition_variable none;
    qsizetype count = 0;

    void add() {
        std::lock_guard lock(mutex);
        ++count;
    }
    void remove() {
        std::lock_guard lock(mutex);
        if (--count == 0)
            none.notify_all();
    }
};

DictationHistoryWriter::DictationHistoryWriter(HistoryPort& historyManager,
                                               SettingsManager& settingsManager,
                                               DesktopPort& desktop)
    : historyManager_(historyManager)
    , settingsManager_(settingsManager)
    , desktop_(desktop)
    , outstanding_(std::make_shared<Outstanding>()) {}

DictationHistoryWriter::~DictationHistoryWriter() {
    alive_.reset();
}

void DictationHistoryWriter::captureContext() {
    recordingStartTime_ = MainThread::scheduler().currentDateTime();
    recordingAppContext_ = desktop_.frontmostApplicationName();
    // An empty application name is kept as no context at all.
    if (recordingAppContext_ && recordingAppContext_->isEmpty())
        recordingAppContext_.reset();
}

void DictationHistoryWriter::save(const QString& finalText, const QString& recognized) {
    std::optional<double> duration;
    if (recordingStartTime_)
        duration = recordingStartTime_->msecsTo(MainThread::scheduler().currentDateTime()) / 1000.0;
    if (settingsManager_.settings().saveHistory) {
        const std::optional<QString> original =
            recognized != finalText ? std::optional<QString>(recognized) : std::nullopt;
        // Counted before addEntry, because the report may run at once inside it, for instance when
        // the store has shut down.
        outstanding_->add();
        // The report comes from the store's queue, or at once when the store has shut down.
        historyManager_.addEntry(
            finalText, original, duration, std::nullopt, recordingAppContext_,
            [this, alive = std::weak_ptr<int>(alive_), outstanding = outstanding_,
             shown = UserText::prefix(finalText, 30)](bool saved) {
                if (saved)
                    Logger::history().info("履歴を保存しました（%s...）", Private(shown));
                else
                    Logger::history().error("履歴を保存できませんでした（%s...）", Private(shown));
                MainThread::post([this, alive, saved] {
                    if (alive.lock() && onSaveReported)
                        onSaveReported(saved);
                });
                // Decremented last, so a waiter wakes only after this report has logged and posted
                // its outcome.
                outstanding->remove();
            });
    }
    recordingStartTime_.reset();
    recordingAppContext_.reset();
}

bool DictationHistoryWriter::waitForSaves(std::chrono::milliseconds bound) {
    std::unique_lock lock(outstanding_->mutex);
    // The predicate covers spurious wakeups; at timeout wait_for returns its value.
    if (outstanding_->none.wait_for(lock, bound, [this] { return outstanding_->count == 0; }))
        return true;
    Logger::history().error("終了までに保存を確認できなかった履歴があります: %ld件",
                            outstanding_->count);
    return false;
}

} // namespace quillory
