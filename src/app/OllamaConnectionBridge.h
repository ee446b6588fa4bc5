#pragma once

#include "ports/OllamaConnectionPort.h"

namespace quillory {

class CustomInstructionsManager;

// Lets the custom-instruction page and its setup guide follow and renew the server state that the
// custom-instruction manager keeps, the state the rewrite of a dictation depends on.
class OllamaConnectionBridge : public OllamaConnectionPort {
public:
    explicit OllamaConnectionBridge(CustomInstructionsManager& manager)
        : manager_(manager) {}

    Subscription
    subscribeStatus(std::function<void(const OllamaConnectionStatus&)> onChange) override;
    Subscription subscribeModels(std::function<void(const QList<OllamaModel>&)> onChange) override;
    void checkConnection(std::function<void()> done) override;
    void testConnection(std::function<void(bool connected)> done) override;

private:
    CustomInstructionsManager& manager_;
};

} // namespace quillory
