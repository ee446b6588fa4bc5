/*
 * Rewrites a dictated text with the user's custom instructions through TextRewritePort and hands
 * the result to the caller's done callback. Without streaming it waits for the single result. With
 * streaming, each chunk carries the whole text so far; chunks are moved to the main thread and
 * paced by a one-frame timer kept in preview_. They go to onStreamingText for the pill, or to
 * TextInputPort for inline typing. Every callback and timer holds a weak pointer to the alive_
 * token, so once the stage is destroyed, late callbacks do nothing.
 */
#include "coordinators/CustomInstructionsStage.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "coordinators/TextInputPort.h"
#include "coordinators/TextRewritePort.h"
#include "models/SettingsManager.h"

namespace quillory {

CustomInstructionsStage::CustomInstructionsStage(TextRewritePort& rewrite,
                                                 TextInputPort& textInputManager,
                                                 SettingsManager& settingsManager)
    : rewrite_(rewrite)
    , textInputManager_(textInputManager)
    , settingsManager_(settingsManager) {}

CustomInstructionsStage::~CustomInstructionsStage() {
    preview_.frame.cancel();
    // Pieces and results still in flight find the stage gone and do nothing.
    alive_.reset();
}

bool CustomInstructionsStage::cancelled(std::uint64_t dictation) const {
    return isCancelled && isCancelled(dictation);
}

void CustomInstructionsStage::apply(std::uint64_t dictation, const QString& text,
                                    std::function<void(QString)> done) {
    // When no rewrite can run, the original text is passed on at once, before apply returns.
    if (!rewrite_.canProcess()) {
        done(text);
        return;
    }
    const StreamingMode mode = settingsManager_.settings().streamingMode;
    if (mode == StreamingMode::Off) {
        if (onStatusText)
            onStatusText(QStringLiteral("カスタム指示を適用中..."));
        std::weak_ptr<int> alive = alive_;
        rewrite_.applyCustomInstructions(text, [alive, text, done](const QString& result) {
            if (!alive.lock())
                return;
            if (result != text)
                Logger::ollama().info("カスタム指示処理を適用しました");
            done(result);
        });
        return;
    }

    Logger::ollama().info("カスタム指示をストリーミングモードで適用: mode=%s", rawValue(mode));
    if (onStreamingStart)
        onStreamingStart();
    if (mode == StreamingMode::Inline)
        textInputManager_.startLLMStreaming(text);
    std::weak_ptr<int> alive = alive_;
    // A new streamed rewrite replaces any earlier one: its timer is cancelled and its state
    // dropped, so chunks still tagged with the older dictation fail the check in showPreview.
    preview_.frame.cancel();
    preview_ = Preview{dictation, mode};
    auto onChunk = [this, alive, dictation](QString accumulated) {
        // Chunks may arrive on another thread, and preview_ is touched only on the main thread.
        // Such chunks are therefore posted there, and they check alive because the stage may be
        // gone by then.
        if (MainThread::isCurrent()) {
            showPreview(dictation, std::move(accumulated));
            return;
        }
        MainThread::post([this, alive, dictation, accumulated = std::move(accumulated)] {
            if (alive.lock())
                showPreview(dictation, accumulated);
        });
    };
    rewrite_.applyCustomInstructionsStreaming(
        text, onChunk, [this, alive, text, done](const QString& result) {
            if (!alive.lock())
                return;
            // A finished rewrite shows its last text; a failed one ends without it.
            endPreview(result != text);
            if (onStreamingEnd)
                onStreamingEnd();
            if (result != text)
                Logger::ollama().info("カスタム指示ストリーミング処理を適用しました");
            done(result);
        });
}

void CustomInstructionsStage::showPreview(std::uint64_t dictation, QString text) {
    if (preview_.dictation != dictation || cancelled(dictation))
        return;
    preview_.newest = std::move(text);
    preview_.shown = false;
    // Pieces can arrive far faster than anyone can read them, each with the whole text so far:
    // the newest text is shown at most once a frame.
    if (preview_.frame.isValid() && !preview_.frame.isCancelled())
        return;
    // With no frame pending, the text is shown at once; otherwise the running timer delivers it.
    // For example, if three chunks arrive within one frame, the first shows immediately and only
    // the third shows at the next tick.
    deliverPreview();
}

void CustomInstructionsStage::deliverPreview() {
    if (preview_.shown || cancelled(preview_.dictation))
        return;
    // Each delivery re-arms the timer, and each tick clears frame before calling back. If nothing
    // new arrived, shown is still true and the chain stops, so the next chunk is again shown at
    // once.
    preview_.shown = true;
    if (preview_.mode == StreamingMode::Floating) {
        if (onStreamingText)
            onStreamingText(preview_.newest);
    } else {
        textInputManager_.updateLLMStreamingText(preview_.newest);
    }
    std::weak_ptr<int> alive = alive_;
    preview_.frame = MainThread::after(previewInterval, [this, alive] {
        if (!alive.lock())
            return;
        preview_.frame = {};
        deliverPreview();
    });
}

void CustomInstructionsStage::endPreview(bool showNewest) {
    preview_.frame.cancel();
    // In the pill the finished text stays a moment; live typing gets it whole right after.
    if (showNewest && !preview_.shown && preview_.mode == StreamingMode::Floating &&
        !cancelled(preview_.dictation) && onStreamingText)
        onStreamingText(preview_.newest);
    // The default Preview has shown set to true and no timer, so a later tick finds nothing to
    // deliver.
    preview_ = Preview{};
}

} // namespace quillory
