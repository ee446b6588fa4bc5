#include "views/MicrophoneViewModel.h"

#include "ports/MicrophonePort.h"

#include <QVariantMap>

namespace quillory {

MicrophoneViewModel::MicrophoneViewModel(MicrophonePort& port, QObject* parent)
    : QObject(parent)
    , port_(port) {
    devicesSubscription_ =
        port_.subscribeDevices([this](const std::vector<AudioInputDevice>& list) {
            QVariantList devices;
            for (const auto& device : list) {
                devices.append(QVariantMap{{QStringLiteral("id"), device.id},
                                           {QStringLiteral("name"), device.name},
                                           {QStringLiteral("isDefault"), device.isDefault}});
            }
            availableDevices_ = devices;
            emit availableDevicesChanged();
        });
    testingSubscription_ = port_.subscribeTesting([this](bool testing) {
        if (testing == isTesting_)
            return;
        isTesting_ = testing;
        emit isTestingChanged();
    });
    levelSubscription_ = port_.subscribeTestLevel([this](float level) {
        if (level == testAudioLevel_)
            return;
        testAudioLevel_ = level;
        emit testAudioLevelChanged();
    });
    failureSubscription_ = port_.subscribeTestFailure([this](const QString& failure) {
        if (failure == testFailure_)
            return;
        testFailure_ = failure;
        emit testFailureChanged();
    });
}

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
