/*
 * Forwards each call of the connection port to the custom-instruction manager unchanged. The
 * subscriptions attach to the manager's own connection-status and model-list values, and both
 * checks hand their completion callbacks straight through.
 */
#include "app/OllamaConnectionBridge.h"

#include "managers/CustomInstructionsManager.h"

namespace quillory {

Subscription OllamaConnectionBridge::subscribeStatus(
    std::function<void(const OllamaConnectionStatus&)> onChange) {
    return manager_.connectionStatus().subscribe(std::move(onChange));
}

Subscription
OllamaConnectionBridge::subscribeModels(std::function<void(const QList<OllamaModel>&)> onChange) {
    return manager_.availableModels().subscribe(std::move(onChange));
}

void OllamaConnectionBridge::checkConnection(std::function<void()> done) {
    manager_.checkConnection(std::move(done));
}

void OllamaConnectionBridge::testConnection(std::function<void(bool)> done) {
    manager_.testConnection(std::move(done));
}

} // namespace quillory
