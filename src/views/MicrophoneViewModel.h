#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class MicrophonePort;

// The microphones as the QML pages see them (`services.microphone`): the device list, the test
// state and level, and the three operations of the microphone row.
class MicrophoneViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SettingsPageServices")
    // [{ id, name, isDefault }] in the manager's order, the "default" entry first.
    Q_PROPERTY(QVariantList availableDevices READ availableDevices NOTIFY availableDevicesChanged)
    Q_PROPERTY(bool isTesting READ isTesting NOTIFY isTestingChanged)
    Q_PROPERTY(double testAudioLevel READ testAudioLevel NOTIFY testAudioLevelChanged)
    // Why the last test could not start or ended early; empty once a test starts.
    Q_PROPERTY(QString testFailure READ testFailure NOTIFY testFailureChanged)

public:
    explicit MicrophoneViewModel(MicrophonePort& port, QObject* parent = nullptr);

    QVariantList availableDevices() const { return availableDevices_; }
    bool isTesting() const { return isTesting_; }
    double testAudioLevel() const { return testAudioLevel_; }
    QString testFailure() const { return testFailure_; }

    Q_INVOKABLE void refreshDevices();
    // Tests the device the row has selected, the one a recording uses.
    Q_INVOKABLE void startTest(const QString& deviceId);
    Q_INVOKABLE void stopTest();

signals:
    void availableDevicesChanged();
    void isTestingChanged();
    void testAudioLevelChanged();
    void testFailureChanged();

private:
    void readDevices();

    MicrophonePort& port_;
    QVariantList availableDevices_;
    bool isTesting_ = false;
    double testAudioLevel_ = 0;
    QString testFailure_;
};

} // namespace quillory
