#pragma once

#include "platform/InputDeviceDirectory.h"

#include <mutex>

namespace quillory {

// A device list for tests: devices, default and failures set by the test; deviceListChanged()
// calls the listeners as the sound server would.
class FakeInputDeviceDirectory : public InputDeviceDirectory {
public:
    std::vector<AudioInputDevice> devices;
    std::optional<AudioInputDevice> defaultDevice;
    bool listFails = false;
    int listenerStatus = 0;

    std::optional<std::vector<AudioInputDevice>> inputDevices() override {
        if (listFails)
            return std::nullopt;
        return devices;
    }
    std::optional<AudioInputDevice> defaultInputDevice() override { return defaultDevice; }
    int addDeviceListListener(std::function<void()> listener) override {
        if (listenerStatus != 0)
            return listenerStatus;
        std::lock_guard lock(mutex_);
        listeners_.push_back(std::move(listener));
        return 0;
    }
    void deviceListChanged() {
        std::vector<std::function<void()>> copy;
        {
            std::lock_guard lock(mutex_);
            copy = listeners_;
        }
        for (const auto& listener : copy)
            listener();
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> listeners_;
};

} // namespace quillory
