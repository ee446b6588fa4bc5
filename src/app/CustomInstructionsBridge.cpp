/*
 * Forwards each call of the custom-instruction page's port to the manager it references, adding no
 * logic of its own; the manager must outlive the bridge.
 */
#include "app/CustomInstructionsBridge.h"

#include "managers/CustomInstructionsManager.h"

namespace quillory {

Subscription CustomInstructionsBridge::subscribeInstructions(
    std::function<void(const CustomInstructions&)> onChange) {
    // The subscription is the one the manager's published instructions record hands back, so the
    // page follows the manager's value directly.
    return manager_.instructions().subscribe(std::move(onChange));
}

Subscription CustomInstructionsBridge::subscribeProcessing(std::function<void(bool)> onChange) {
    return manager_.isProcessing().subscribe(std::move(onChange));
}

// The manager's verdict on the new text is returned unchanged.
bool CustomInstructionsBridge::updateInstructions(const QString& text) {
    return manager_.updateInstructions(text);
}

void CustomInstructionsBridge::setEnabled(bool enabled) {
    manager_.setEnabled(enabled);
}

void CustomInstructionsBridge::selectModel(const QString& name) {
    manager_.selectModel(name);
}

} // namespace quillory
