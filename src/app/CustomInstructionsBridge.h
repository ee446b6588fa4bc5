#pragma once

#include "ports/CustomInstructionsPort.h"

namespace quillory {

class CustomInstructionsManager;

// Lets the custom-instruction page read and change the records of the custom-instruction manager.
class CustomInstructionsBridge : public CustomInstructionsPort {
public:
    explicit CustomInstructionsBridge(CustomInstructionsManager& manager)
        : manager_(manager) {}

    Subscription
    subscribeInstructions(std::function<void(const CustomInstructions&)> onChange) override;
    Subscription subscribeProcessing(std::function<void(bool)> onChange) override;
    bool updateInstructions(const QString& text) override;
    void setEnabled(bool enabled) override;
    void selectModel(const QString& name) override;

private:
    CustomInstructionsManager& manager_;
};

} // namespace quillory
