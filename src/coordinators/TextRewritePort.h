#pragma once

#include <QString>

#include <functional>

namespace quillory {

// What the recording coordinator uses of the rewrite by the user's custom instructions.
class TextRewritePort {
public:
    using TextCompletion = std::function<void(const QString& text)>;

    virtual ~TextRewritePort() = default;

    // Whether a rewrite by the language model can run now.
    virtual bool canProcess() const = 0;
    // Rewrites `text`; `completion` runs on the main thread with the result (the input on
    // failure).
    virtual void applyCustomInstructions(const QString& text, TextCompletion completion) = 0;
    // The same, streamed: `onChunk` gets the whole text received so far after each piece (on any
    // thread); `completion` runs on the main thread with the trimmed result (the input on
    // failure).
    virtual void applyCustomInstructionsStreaming(const QString& text, TextCompletion onChunk,
                                                  TextCompletion completion) = 0;
};

} // namespace quillory
