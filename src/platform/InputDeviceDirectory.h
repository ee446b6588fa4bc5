#pragma once

#include "models/AudioInputDevice.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillory {

// The machine's audio inputs (monitors of outputs excluded), in the sound server's order.
class InputDeviceDirectory {
public:
    virtual ~InputDeviceDirectory() = default;
    // Every input; nothing when the list cannot be read. Entries have `isDefault` false.
    virtual std::optional<std::vector<AudioInputDevice>> inputDevices() = 0;
    // The input a capture of the default device records from (the system's default input, or
    // the first input when that default is a monitor); nothing when there is none.
    virtual std::optional<AudioInputDevice> defaultInputDevice() = 0;
    // Calls `listener` (on any thread) whenever an input is added or removed or the system's
    // default changes. Returns 0, or a non-zero status when the listener cannot be registered.
    // Listeners stay for the directory's life.
    virtual int addDeviceListListener(std::function<void()> listener) = 0;

    // The PulseAudio directory.
    static std::shared_ptr<InputDeviceDirectory> makeSystem();
};

} // namespace quillory
