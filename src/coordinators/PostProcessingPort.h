#pragma once

#include <QString>

#include <functional>

namespace quillory {

// What the recording coordinator uses of the replacement rules and the custom instructions.
class PostProcessingPort {
public:
    virtual ~PostProcessingPort() = default;

    virtual QString applyReplacements(const QString& text) = 0;
    // Whether a rewrite by the language model can run now.
    virtual bool canProcess() const = 0;
    // Rewrites `text`; `done` runs on the main thread with the result (the input on failure).
    virtual void applyCustomInstructions(const QString& text,
                                         std::function<void(QString)> done) = 0;
    // The same, streamed: `onChunk` gets the whole text received so far after each piece (on any
    // thread); `done` runs on the main thread with the trimmed result (the input on failure).
    virtual void applyCustomInstructionsStreaming(const QString& text,
                                                  std::function<void(QString)> onChunk,
                                                  std::function<void(QString)> done) = 0;
};

} // namespace quillory
