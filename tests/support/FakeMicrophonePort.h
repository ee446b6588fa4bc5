#pragma once

#include "ports/MicrophonePort.h"

#include <QStringList>

namespace quillory::test {

// The microphones for page tests: the test sets the values (each setter tells the page), and the
// calls are recorded as "refresh", "start <device id>" and "stop". A start sets the testing flag
// as the manager does.
class FakeMicrophonePort : public MicrophonePort {
public:
    QStringList calls;

    std::vector<AudioInputDevice> availableDevices() const override { return devices_; }
    bool isTesting() const override { return testing_; }
    float testAudioLevel() const override { return level_; }
    QString testFailure() const override { return failure_; }

    void setDevices(std::vector<AudioInputDevice> devices) {
        devices_ = std::move(devices);
        emit availableDevicesChanged();
    }
    void setTesting(bool testing) {
        testing_ = testing;
        emit isTestingChanged();
    }
    void setLevel(float level) {
        level_ = level;
        emit testAudioLevelChanged();
    }
    void setFailure(const QString& failure) {
        failure_ = failure;
        emit testFailureChanged();
    }

    void refreshDevices() override { calls << QStringLiteral("refresh"); }
    void startTest(const QString& deviceId) override {
        calls << QStringLiteral("start ") + deviceId;
        if (!testing_)
            setTesting(true);
    }
    void stopTest() override {
        calls << QStringLiteral("stop");
        setTesting(false);
        setLevel(0.0f);
    }

private:
    std::vector<AudioInputDevice> devices_;
    bool testing_ = false;
    float level_ = 0.0f;
    QString failure_;
};

} // namespace quillory::test
