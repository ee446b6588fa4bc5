#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace quillory {

class DesktopPort;
class HistoryPort;
class SettingsManager;

// Remembers when a recording started and in which application, and saves the finished text of
// that recording to the history when the settings ask for it. Main thread only; the store itself
// is written on a background task.
class DictationHistoryWriter {
public:
    DictationHistoryWriter(HistoryPort& historyManager, SettingsManager& settingsManager,
                           DesktopPort& desktop);

    // Notes the start time and the frontmost application of the recording that starts now.
    void captureContext();
    // Saves `finalText` (with `recognized` as its original when the two differ) and forgets the
    // context, so that a second text of the same recording carries neither duration nor context.
    void save(const QString& finalText, const QString& recognized);

private:
    HistoryPort& historyManager_;
    SettingsManager& settingsManager_;
    DesktopPort& desktop_;
    std::optional<QDateTime> recordingStartTime_;
    std::optional<QString> recordingAppContext_;
};

} // namespace quillory
