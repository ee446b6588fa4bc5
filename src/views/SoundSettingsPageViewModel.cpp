/*
 * Connects the sound page's controls to the live settings record behind the services. Getters read
 * the record through current(), and setters change one field through write(). The manager's
 * settingsChanged is forwarded, so QML rereads every property.
 */
#include "views/SoundSettingsPageViewModel.h"

#include "models/AppSettings.h"
#include "models/SettingsManager.h"
#include "views/SettingsPageServices.h"

namespace quillory {

SoundSettingsPageViewModel::SoundSettingsPageViewModel(QObject* parent)
    : QObject(parent) {}

void SoundSettingsPageViewModel::setServices(SettingsPageServices* services) {
    if (services_ == services)
        return;
    // The old connection is cut first; otherwise a previous manager would keep notifying this
    // page.
    disconnect(settingsConnection_);
    services_ = services;
    if (services_)
        settingsConnection_ =
            connect(&services_->settingsManager(), &SettingsManager::settingsChanged, this,
                    &SoundSettingsPageViewModel::settingsChanged);
    emit servicesChanged();
    // Sent on every switch, also to null, because every property now reads from a different
    // record.
    emit settingsChanged();
}

const AppSettings& SoundSettingsPageViewModel::current() const {
    // With no services, the page shows the default values.
    return services_ ? services_->settingsManager().settings() : AppSettings::defaults();
}

void SoundSettingsPageViewModel::write(const std::function<void(AppSettings&)>& change) {
    // Without services, a change is dropped without notice.
    if (services_)
        services_->settingsManager().update(change);
}

QString SoundSettingsPageViewModel::microphoneId() const {
    return current().microphoneId;
}

bool SoundSettingsPageViewModel::playSoundOnStart() const {
    return current().playSoundOnStart;
}

bool SoundSettingsPageViewModel::playSoundOnComplete() const {
    return current().playSoundOnComplete;
}

bool SoundSettingsPageViewModel::playSoundOnCancel() const {
    return current().playSoundOnCancel;
}

bool SoundSettingsPageViewModel::muteBackgroundAudio() const {
    return current().muteBackgroundAudio;
}

void SoundSettingsPageViewModel::setMicrophoneId(const QString& deviceId) {
    write([&](AppSettings& s) { s.microphoneId = deviceId; });
}

void SoundSettingsPageViewModel::setPlaySoundOnStart(bool on) {
    // The flag is copied into the lambda, and the record is written even when it already holds
    // that value.
    write([on](AppSettings& s) { s.playSoundOnStart = on; });
}

void SoundSettingsPageViewModel::setPlaySoundOnComplete(bool on) {
    write([on](AppSettings& s) { s.playSoundOnComplete = on; });
}

void SoundSettingsPageViewModel::setPlaySoundOnCancel(bool on) {
    write([on](AppSettings& s) { s.playSoundOnCancel = on; });
}

void SoundSettingsPageViewModel::setMuteBackgroundAudio(bool on) {
    write([on](AppSettings& s) { s.muteBackgroundAudio = on; });
}

} // namespace quillory
