#pragma once

#include "ports/MicrophonePort.h"

namespace quillory {

class MicrophoneManager;

// Lets the settings pages list and test the microphones of the real microphone manager.
class MicrophoneBridge : public MicrophonePort {
public:
    explicit MicrophoneBridge(MicrophoneManager& manager)
        : manager_(manager) {}

    Subscription
    subscribeDevices(std::function<void(const std::vector<AudioInputDevice>&)> onChange) override;
    Subscription subscribeTesting(std::function<void(bool)> onChange) override;
    Subscription subscribeTestLevel(std::function<void(float)> onChange) override;
    Subscription subscribeTestFailure(std::function<void(const QString&)> onChange) override;
    void refreshDevices() override;
    void startTest(const QString& deviceId) override;
    void stopTest() override;

private:
    MicrophoneManager& manager_;
};

} // namespace quillory
