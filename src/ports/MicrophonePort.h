#pragma once

#include "common/Subscription.h"
#include "models/AudioInputDevice.h"

#include <QString>

#include <functional>
#include <vector>

namespace quillory {

// The microphones as the settings pages reach them: the device list (the "default" entry first),
// the level test and a refresh of the list. Subscriptions call back at once with the current
// value and then on every change; everything runs on the main thread.
class MicrophonePort {
public:
    virtual ~MicrophonePort() = default;

    [[nodiscard]] virtual Subscription
    subscribeDevices(std::function<void(const std::vector<AudioInputDevice>&)> onChange) = 0;
    [[nodiscard]] virtual Subscription subscribeTesting(std::function<void(bool)> onChange) = 0;
    // The test level, 0 to 1, while a test runs.
    [[nodiscard]] virtual Subscription subscribeTestLevel(std::function<void(float)> onChange) = 0;
    // Why the last test could not start; empty once a test starts.
    [[nodiscard]] virtual Subscription
    subscribeTestFailure(std::function<void(const QString&)> onChange) = 0;

    virtual void refreshDevices() = 0;
    // Measures the input `deviceId` names (the system's default when it is not present) for at
    // most 3 seconds; does nothing while a test runs.
    virtual void startTest(const QString& deviceId) = 0;
    virtual void stopTest() = 0;
};

} // namespace quillory
