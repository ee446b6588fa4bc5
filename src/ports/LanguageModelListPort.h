#pragma once

#include "common/Subscription.h"
#include "models/OllamaModel.h"

#include <QList>

#include <functional>

namespace quillory {

// The language models installed on the local Ollama server, as the settings pages reach them.
// Main thread only.
class LanguageModelListPort {
public:
    virtual ~LanguageModelListPort() = default;

    // Calls back at once with the current list and then on every change.
    [[nodiscard]] virtual Subscription
    subscribeModels(std::function<void(const QList<OllamaModel>&)> onChange) = 0;
    // Asks the server for its models again; `done` runs when the list has been replaced.
    virtual void refreshModels(std::function<void()> done = {}) = 0;
};

} // namespace quillory
