/*
 * Declares the adapter that implements the coordinator's post-processing port over the replacement
 * and custom-instruction managers.
 */
#pragma once

#include "coordinators/PostProcessingPort.h"

namespace quillory {

class ReplacementManager;
class CustomInstructionsManager;

// Lets the recording coordinator apply the replacement rules and the custom instructions.
class PostProcessingBridge : public PostProcessingPort {
public:
    // Both managers are held by reference and owned elsewhere, so they must outlive the bridge.
    PostProcessingBridge(ReplacementManager& replacements, CustomInstructionsManager& instructions)
        : replacements_(replacements)
        , instructions_(instructions) {}

    QString applyReplacements(const QString& text) override;
    bool canProcess() const override;
    void applyCustomInstructions(const QString& text, std::function<void(QString)> done) override;
    // onChunk and done are passed through to the manager's streaming call, each wrapped to match
    // the manager's callback type.
    void applyCustomInstructionsStreaming(const QString& text, std::function<void(QString)> onChunk,
                                          std::function<void(QString)> done) override;

private:
    ReplacementManager& replacements_;
    CustomInstructionsManager& instructions_;
};

} // namespace quillory
