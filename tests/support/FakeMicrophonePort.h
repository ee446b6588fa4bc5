#pragma once

#include "common/Published.h"
#include "ports/MicrophonePort.h"

#include <QStringList>

namespace quillory::test {

// The microphones for page tests: the test sets the device list, and the calls are recorded as
// "refresh", "start <device id>" and "stop". A start sets the testing flag as the manager does.
class FakeMicrophonePort : public MicrophonePort {
public:
    Published<std::vector<AudioInputDevice>> devices;
    Published<bool> testing{false};
    Published<float> level{0.0f};
    Published<QString> failure;
    QStringList calls;

    Subscription
    subscribeDevices(std::function<void(const std::vector<AudioInputDevice>&)> onChange) override {
        return devices.subscribe(std::move(onChange));
    }
    Subscription subscribeTesting(std::function<void(bool)> onChange) override {
        return testing.subscribe(std::move(onChange));
    }
    Subscription subscribeTestLevel(std::function<void(float)> onChange) override {
        return level.subscribe(std::move(onChange));
    }
    Subscription subscribeTestFailure(std::function<void(const QString&)> onChange) override {
        return failure.subscribe(std::move(onChange));
    }
    void refreshDevices() override { calls << QStringLiteral("refresh"); }
    void startTest(const QString& deviceId) override {
        calls << QStringLiteral("start ") + deviceId;
        if (!testing.get())
            testing = true;
    }
    void stopTest() override {
        calls << QStringLiteral("stop");
        testing = false;
        level = 0.0f;
    }
};

} // namespace quillory::test
