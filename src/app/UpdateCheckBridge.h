#pragma once

#include "ports/UpdateCheckPort.h"

namespace quillory {

class UpdateManager;

// The information page's update check over the update manager.
class UpdateCheckBridge : public UpdateCheckPort {
public:
    explicit UpdateCheckBridge(UpdateManager& manager)
        : manager_(manager) {}

    UpdateCheckState state() const override;
    Subscription subscribe(std::function<void()> onChange) override;
    void checkForUpdates() override;

private:
    UpdateManager& manager_;
};

} // namespace quillory
