#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillory {

class DesktopPort;
class HistoryPort;
class SettingsManager;

// Remembers when a recording started and in which application, and saves the finished text of
// that recording to the history when the settings ask for it. Main thread only; the store writes
// the entry on its own queue and reports back, and the writer keeps count of the saves it has
// handed over until then, so that the end of the program can wait for them.
class DictationHistoryWriter {
public:
    DictationHistoryWriter(HistoryPort& historyManager, SettingsManager& settingsManager,
                           DesktopPort& desktop);
    ~DictationHistoryWriter();

    // Told on the main thread of each save's outcome as the store reports it: whether the text is
    // safe (stored, or kept on disk for a later start).
    std::function<void(bool saved)> onSaveReported;

    // Notes the start time and the frontmost application of the recording that starts now.
    void captureContext();
    // Saves `finalText` (with `recognized` as its original when the two differ) and forgets the
    // context, so that a second text of the same recording carries neither duration nor context.
    // The outcome is logged when the store reports it.
    void save(const QString& finalText, const QString& recognized);
    // At the end of the run: waits, at most `bound`, until the store has reported every save
    // handed to it. False, with a log line, when some are still outstanding.
    bool waitForSaves(std::chrono::milliseconds bound);

private:
    struct Outstanding;

    HistoryPort& historyManager_;
    SettingsManager& settingsManager_;
    DesktopPort& desktop_;
    std::optional<QDateTime> recordingStartTime_;
    std::optional<QString> recordingAppContext_;
    // Shared with the store's reports, which may arrive after the writer is gone.
    std::shared_ptr<Outstanding> outstanding_;
    // The reports' way back to the main thread finds the writer gone once this is reset.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillory
