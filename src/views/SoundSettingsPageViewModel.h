#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quillory {

struct AppSettings;
class SettingsPageServices;

// The sound page: the chosen microphone, the three feedback sounds and the muting of other
// applications while recording. It keeps no copy of a setting: every property is read from the
// live record, and every setter writes its one field (saving the record), also when the value is
// unchanged. The microphone list and test are the shared microphone model's.
class SoundSettingsPageViewModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("views/SettingsPageServices.h")
    QML_ELEMENT
    Q_PROPERTY(quillory::SettingsPageServices* services READ services WRITE setServices NOTIFY
                   servicesChanged)
    Q_PROPERTY(QString microphoneId READ microphoneId NOTIFY settingsChanged)
    Q_PROPERTY(bool playSoundOnStart READ playSoundOnStart NOTIFY settingsChanged)
    Q_PROPERTY(bool playSoundOnComplete READ playSoundOnComplete NOTIFY settingsChanged)
    Q_PROPERTY(bool playSoundOnCancel READ playSoundOnCancel NOTIFY settingsChanged)
    Q_PROPERTY(bool muteBackgroundAudio READ muteBackgroundAudio NOTIFY settingsChanged)

public:
    explicit SoundSettingsPageViewModel(QObject* parent = nullptr);

    SettingsPageServices* services() const { return services_; }
    void setServices(SettingsPageServices* services);

    QString microphoneId() const;
    bool playSoundOnStart() const;
    bool playSoundOnComplete() const;
    bool playSoundOnCancel() const;
    bool muteBackgroundAudio() const;

    Q_INVOKABLE void setMicrophoneId(const QString& deviceId);
    Q_INVOKABLE void setPlaySoundOnStart(bool on);
    Q_INVOKABLE void setPlaySoundOnComplete(bool on);
    Q_INVOKABLE void setPlaySoundOnCancel(bool on);
    Q_INVOKABLE void setMuteBackgroundAudio(bool on);

signals:
    void servicesChanged();
    void settingsChanged();

private:
    const AppSettings& current() const;
    void write(const std::function<void(AppSettings&)>& change);

    QPointer<SettingsPageServices> services_;
    QMetaObject::Connection settingsConnection_;
};

} // namespace quillory
