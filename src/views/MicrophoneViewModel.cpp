/*
 * Mirrors a MicrophonePort into QML properties. The constructor copies the port's current values;
 * after that, each port signal runs a handler that re-reads its value and emits only on a real
 * change. The three commands pass straight to the port. The port is held by reference, so it must
 * outlive this object.
 */
#include "views/MicrophoneViewModel.h"

#include "ports/MicrophonePort.h"

#include <QVariantMap>

namespace quillory {

MicrophoneViewModel::MicrophoneViewModel(MicrophonePort& port, QObject* parent)
    : QObject(parent)
    , port_(port) {
    readDevices();
    isTesting_ = port_.isTesting();
    testAudioLevel_ = port_.testAudioLevel();
    testFailure_ = port_.testFailure();
    connect(&port_, &MicrophonePort::availableDevicesChanged, this,
            &MicrophoneViewModel::readDevices);
    connect(&port_, &MicrophonePort::isTestingChanged, this, [this] {
        const bool testing = port_.isTesting();
        if (testing == isTesting_)
            return;
        isTesting_ = testing;
        emit isTestingChanged();
    });
    connect(&port_, &MicrophonePort::testAudioLevelChanged, this, [this] {
        const double level = port_.testAudioLevel();
        // Compared exactly, so any change of the level, however small, is emitted.
        if (level == testAudioLevel_)
            return;
        testAudioLevel_ = level;
        emit testAudioLevelChanged();
    });
    connect(&port_, &MicrophonePort::testFailureChanged, this, [this] {
        const QString failure = port_.testFailure();
        if (failure == testFailure_)
            return;
        testFailure_ = failure;
        emit testFailureChanged();
    });
}

// Unlike the three test values, the list is always replaced and emitted, even when the port
// reports the same devices.
void MicrophoneViewModel::readDevices() {
    QVariantList devices;
    for (const auto& device : port_.availableDevices()) {
        devices.append(QVariantMap{{QStringLiteral("id"), device.id},
                                   {QStringLiteral("name"), device.name},
                                   {QStringLiteral("isDefault"), device.isDefault}});
    }
    availableDevices_ = devices;
    emit availableDevicesChanged();
}

// Nothing is returned here; the list changes only when the port emits availableDevicesChanged and
// readDevices runs.
void MicrophoneViewModel::refreshDevices() {
    port_.refreshDevices();
}

void MicrophoneViewModel::startTest(const QString& deviceId) {
    port_.startTest(deviceId);
}

void MicrophoneViewModel::stopTest() {
    port_.stopTest();
}

} // namespace quillory
