/*
 * Routes the recording coordinator's post-processing to two managers. Replacements go to the
 * replacement manager and return at once. The readiness check and both custom-instruction calls go
 * to the custom-instruction manager, whose results come back only through the callbacks.
 */
#include "app/PostProcessingBridge.h"

#include "managers/CustomInstructionsManager.h"
#include "managers/ReplacementManager.h"

namespace quillory {

QString PostProcessingBridge::applyReplacements(const QString& text) {
    return replacements_.applyReplacements(text);
}

bool PostProcessingBridge::canProcess() const {
    return instructions_.canProcess();
}

void PostProcessingBridge::applyCustomInstructions(const QString& text,
                                                   std::function<void(QString)> done) {
    // The lambda adapts the manager's const QString& callback to the port's std::function taking
    // QString by value, so done receives its own copy of the result.
    instructions_.applyCustomInstructions(text, [done](const QString& result) { done(result); });
}

void PostProcessingBridge::applyCustomInstructionsStreaming(const QString& text,
                                                            std::function<void(QString)> onChunk,
                                                            std::function<void(QString)> done) {
    instructions_.applyCustomInstructionsStreaming(
        text, [onChunk](const QString& chunk) { onChunk(chunk); },
        [done](const QString& result) { done(result); });
}

} // namespace quillory
