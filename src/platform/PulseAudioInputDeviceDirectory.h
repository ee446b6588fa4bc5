#pragma once

#include "platform/InputDeviceDirectory.h"

#include <pulse/pulseaudio.h>

#include <memory>
#include <mutex>

namespace quillory {

class PulseConnection;

// PulseAudio's sources. One connection serves the queries and the change subscription; a lost
// connection is made again at the next query.
class PulseAudioInputDeviceDirectory : public InputDeviceDirectory {
public:
    PulseAudioInputDeviceDirectory();
    ~PulseAudioInputDeviceDirectory() override;

    std::optional<std::vector<AudioInputDevice>> inputDevices() override;
    std::optional<AudioInputDevice> defaultInputDevice() override;
    int addDeviceListListener(std::function<void()> listener) override;

private:
    bool ensureConnection();
    int subscribe();
    static void onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* self);

    std::unique_ptr<PulseConnection> connection_;
    std::mutex listenersMutex_;
    std::vector<std::function<void()>> listeners_;
};

} // namespace quillory
