#pragma once

#include "common/Scheduler.h"
#include "models/AudioInputDevice.h"
#include "platform/AudioCapture.h"
#include "platform/InputDeviceDirectory.h"
#include "ports/MicrophonePort.h"

#include <QString>

#include <memory>
#include <vector>

namespace quillory {

// Knows the audio inputs of the machine, keeps the list current as devices come and go, holds the
// user's choice of microphone and runs a three-second level test. Main thread only.
class MicrophoneManager : public MicrophonePort {
    Q_OBJECT
    // Every assignment is signalled, also one that leaves the choice as it was.
    Q_PROPERTY(QString selectedDeviceId READ selectedDeviceId NOTIFY selectedDeviceIdChanged)

public:
    static constexpr const char* defaultDeviceId = "default";

    // The process-wide manager on the sound server, created on first use.
    static MicrophoneManager& shared();

    explicit MicrophoneManager(std::shared_ptr<InputDeviceDirectory> directory,
                               AudioCapture::Factory captureFactory = {});
    ~MicrophoneManager() override;
    MicrophoneManager(const MicrophoneManager&) = delete;
    MicrophoneManager& operator=(const MicrophoneManager&) = delete;

    // The "default" entry, then every input device.
    std::vector<AudioInputDevice> availableDevices() const override { return availableDevices_; }
    const QString& selectedDeviceId() const { return selectedDeviceId_; }
    // Assigns and logs the choice.
    void setSelectedDeviceId(const QString& deviceId);
    // Assigns a choice its caller has logged already (a settings change, the tray's menu).
    void followSelectedDeviceId(const QString& deviceId);
    bool isTesting() const override { return isTesting_; }
    float testAudioLevel() const override { return testAudioLevel_; }
    // Why the last test could not start (the capture's own words); empty once a test starts.
    QString testFailure() const override { return testFailure_; }

    void refreshDevices() override;
    // Tests the selected device.
    void startTest();
    // Selects `deviceId` first: the selection otherwise follows the settings only after their
    // change has been observed, and the test must measure the device the page's row shows.
    void startTest(const QString& deviceId) override;
    void stopTest() override;

signals:
    void selectedDeviceIdChanged(const QString& deviceId);

private:
    void setupDeviceChangeNotification();
    static float calculateRMS(const AudioPCMBuffer& buffer);
    void setIsTesting(bool testing);
    void setTestAudioLevel(float level);
    void setTestFailure(const QString& failure);

    std::shared_ptr<InputDeviceDirectory> directory_;
    AudioCapture::Factory captureFactory_;
    std::vector<AudioInputDevice> availableDevices_;
    QString selectedDeviceId_ = QString::fromLatin1(defaultDeviceId);
    bool isTesting_ = false;
    float testAudioLevel_ = 0.0f;
    QString testFailure_;
    std::unique_ptr<AudioCapture> audioEngine_;
    TimerHandle testTimer_;
    // Numbers each test, so a level posted by an earlier test's capture is dropped.
    std::uint64_t testGeneration_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillory
