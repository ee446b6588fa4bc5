#pragma once

#include "models/AudioInputDevice.h"

#include <QObject>
#include <QString>

#include <vector>

namespace quillory {

// The microphones as the settings pages reach them: the device list (the "default" entry first),
// the level test and a refresh of the list. Everything runs on the main thread.
class MicrophonePort : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual std::vector<AudioInputDevice> availableDevices() const = 0;
    [[nodiscard]] virtual bool isTesting() const = 0;
    // The test level, 0 to 1, while a test runs.
    [[nodiscard]] virtual float testAudioLevel() const = 0;
    // Why the last test could not start or ended early; empty once a test starts.
    [[nodiscard]] virtual QString testFailure() const = 0;

    virtual void refreshDevices() = 0;
    // Measures the input `deviceId` names (the system's default when it is not present) for at
    // most 3 seconds; does nothing while a test runs.
    virtual void startTest(const QString& deviceId) = 0;
    virtual void stopTest() = 0;

signals:
    // Each follows every assignment of its value, also one that leaves it as it was.
    void availableDevicesChanged();
    void isTestingChanged();
    void testAudioLevelChanged();
    void testFailureChanged();
};

} // namespace quillory
