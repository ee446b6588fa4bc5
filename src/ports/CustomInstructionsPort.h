#pragma once

#include "common/Subscription.h"
#include "models/CustomInstructions.h"

#include <QString>

#include <functional>

namespace quillory {

// The stored custom instructions as the custom-instruction page reaches them. Main thread only.
class CustomInstructionsPort {
public:
    virtual ~CustomInstructionsPort() = default;

    // Each calls back at once with the current value and then on every change.
    [[nodiscard]] virtual Subscription
    subscribeInstructions(std::function<void(const CustomInstructions&)> onChange) = 0;
    // True while a dictation's transcript is being rewritten.
    [[nodiscard]] virtual Subscription subscribeProcessing(std::function<void(bool)> onChange) = 0;

    // Stores the first 2000 characters; false when the file could not be written, and the stored
    // record is then unchanged.
    virtual bool updateInstructions(const QString& text) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void selectModel(const QString& name) = 0;
};

} // namespace quillory
