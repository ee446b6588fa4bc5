#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quillory {

class MicrophoneModel;
class MicrophonePort;
class SettingsManager;

// What the settings pages reach of the rest of the program. The application delegate fills it
// with bridges over the real managers, tests with fakes; the settings window hands it to every
// page as `services`, and a page's view model takes the ports it needs from it. Each port is a
// small interface declared in src/views and implemented in src/app. Main thread only.
//
// A port that was never set is null; its QML object is null too.
class SettingsPageServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application delegate")
    // The microphones for the microphone row (MicrophoneModel).
    Q_PROPERTY(MicrophoneModel* microphone READ microphone NOTIFY microphoneChanged)

public:
    explicit SettingsPageServices(SettingsManager& settingsManager, QObject* parent = nullptr);
    ~SettingsPageServices() override;

    SettingsManager& settingsManager() const { return *settingsManager_; }

    MicrophonePort* microphonePort() const { return microphonePort_.get(); }
    void setMicrophonePort(std::shared_ptr<MicrophonePort> port);
    MicrophoneModel* microphone() const { return microphone_.get(); }

signals:
    void microphoneChanged();

private:
    SettingsManager* settingsManager_;
    std::shared_ptr<MicrophonePort> microphonePort_;
    std::unique_ptr<MicrophoneModel> microphone_;
};

} // namespace quillory
