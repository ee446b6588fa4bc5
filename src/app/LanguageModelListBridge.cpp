/*
 * Exposes the manager's list of available language models and its refresh to the settings page,
 * forwarding both calls unchanged.
 */
#include "app/LanguageModelListBridge.h"

#include "managers/CustomInstructionsManager.h"

namespace quillory {

Subscription
LanguageModelListBridge::subscribeModels(std::function<void(const QList<OllamaModel>&)> onChange) {
    return manager_.availableModels().subscribe(std::move(onChange));
}

void LanguageModelListBridge::refreshModels(std::function<void()> done) {
    manager_.refreshModels(std::move(done));
}

} // namespace quillory
