#pragma once

#include <QString>

#include <functional>

namespace quillory {

// The recognition prompt built from the user dictionary, with the number of words it came from.
struct DictionaryPrompt {
    QString text;
    long wordCount = 0;
};

// Reads the current prompt; called from the transcription thread.
using DictionaryPromptSource = std::function<DictionaryPrompt()>;

} // namespace quillory
