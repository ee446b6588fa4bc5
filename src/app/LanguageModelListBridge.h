#pragma once

#include "ports/LanguageModelListPort.h"

namespace quillory {

class CustomInstructionsManager;

// Lets the settings pages list the language models the custom-instruction manager knows of, the
// list the rewrite chooses from, and refresh it from the server.
class LanguageModelListBridge : public LanguageModelListPort {
public:
    explicit LanguageModelListBridge(CustomInstructionsManager& manager)
        : manager_(manager) {}

    Subscription subscribeModels(std::function<void(const QList<OllamaModel>&)> onChange) override;
    void refreshModels(std::function<void()> done) override;

private:
    CustomInstructionsManager& manager_;
};

} // namespace quillory
