#include "views/SettingsPageServices.h"

#include "views/MicrophoneModel.h"
#include "views/MicrophonePort.h"

namespace quillory {

SettingsPageServices::SettingsPageServices(SettingsManager& settingsManager, QObject* parent)
    : QObject(parent)
    , settingsManager_(&settingsManager) {}

SettingsPageServices::~SettingsPageServices() = default;

void SettingsPageServices::setMicrophonePort(std::shared_ptr<MicrophonePort> port) {
    // The model subscribes to the port: it goes before the port it observes.
    microphone_.reset();
    microphonePort_ = std::move(port);
    if (microphonePort_)
        microphone_ = std::make_unique<MicrophoneModel>(*microphonePort_);
    emit microphoneChanged();
}

} // namespace quillory
