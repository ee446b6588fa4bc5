#include "app/MicrophoneBridge.h"

#include "managers/MicrophoneManager.h"

namespace quillory {

Subscription MicrophoneBridge::subscribeDevices(
    std::function<void(const std::vector<AudioInputDevice>&)> onChange) {
    return manager_.availableDevices().subscribe(std::move(onChange));
}

Subscription MicrophoneBridge::subscribeTesting(std::function<void(bool)> onChange) {
    return manager_.isTesting().subscribe(std::move(onChange));
}

Subscription MicrophoneBridge::subscribeTestLevel(std::function<void(float)> onChange) {
    return manager_.testAudioLevel().subscribe(std::move(onChange));
}

Subscription MicrophoneBridge::subscribeTestFailure(std::function<void(const QString&)> onChange) {
    return manager_.testFailure().subscribe(std::move(onChange));
}

void MicrophoneBridge::refreshDevices() {
    manager_.refreshDevices();
}

void MicrophoneBridge::startTest(const QString& deviceId) {
    if (manager_.isTesting().get())
        return;
    // The manager tests its selected device, which otherwise follows the settings only after
    // the change has been observed: the test must measure the device the row shows.
    if (manager_.selectedDeviceId().get() != deviceId)
        manager_.selectedDeviceId().set(deviceId);
    manager_.startTest();
}

void MicrophoneBridge::stopTest() {
    manager_.stopTest();
}

} // namespace quillory
