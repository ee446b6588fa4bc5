#pragma once

#include "common/Scheduler.h"
#include "models/StreamingMode.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace quillory {

class SettingsManager;
class TextInputPort;
class TextRewritePort;

// The rewrite of a dictated text by the user's custom instructions: at once when streaming is
// off, otherwise streamed into the pill or typed live, with the text so far paced to the display.
// Main thread only.
class CustomInstructionsStage {
public:
    CustomInstructionsStage(TextRewritePort& rewrite, TextInputPort& textInputManager,
                            SettingsManager& settingsManager);
    ~CustomInstructionsStage();
    CustomInstructionsStage(const CustomInstructionsStage&) = delete;
    CustomInstructionsStage& operator=(const CustomInstructionsStage&) = delete;

    // Status text while a rewrite without streaming runs.
    std::function<void(const QString&)> onStatusText;
    std::function<void()> onStreamingStart;
    std::function<void(const QString&)> onStreamingText;
    std::function<void()> onStreamingEnd;
    // Whether `dictation` was cancelled meanwhile; its previews are then no longer shown.
    std::function<bool(std::uint64_t)> isCancelled;

    // Hands `done` the rewritten text, or `text` itself when there is nothing to apply or the
    // rewrite failed.
    void apply(std::uint64_t dictation, const QString& text, std::function<void(QString)> done);

    // One frame of the display.
    static constexpr double previewInterval = 1.0 / 60.0;

private:
    // The text so far of a streamed rewrite, shown in the pill or typed live at most once per
    // previewInterval; only the newest text is kept meanwhile.
    void showPreview(std::uint64_t dictation, QString text);
    void deliverPreview();
    // Stops the pacing; `showNewest` gives the pill the last text it has not shown yet.
    void endPreview(bool showNewest);
    bool cancelled(std::uint64_t dictation) const;

    TextRewritePort& rewrite_;
    TextInputPort& textInputManager_;
    SettingsManager& settingsManager_;

    struct Preview {
        std::uint64_t dictation = 0;
        StreamingMode mode = StreamingMode::Off;
        QString newest;
        bool shown = true;
        TimerHandle frame;
    };
    Preview preview_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillory
