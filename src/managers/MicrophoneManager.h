#pragma once

#include "common/Published.h"
#include "common/Scheduler.h"
#include "models/AudioInputDevice.h"
#include "platform/AudioCapture.h"
#include "platform/InputDeviceDirectory.h"

#include <QString>

#include <memory>
#include <vector>

namespace quillory {

// Knows the audio inputs of the machine, keeps the list current as devices come and go, holds the
// user's choice of microphone and runs a three-second level test. Main thread only.
class MicrophoneManager {
public:
    static constexpr const char* defaultDeviceId = "default";

    // The process-wide manager on the sound server, created on first use.
    static MicrophoneManager& shared();

    explicit MicrophoneManager(std::shared_ptr<InputDeviceDirectory> directory,
                               AudioCapture::Factory captureFactory = {});
    ~MicrophoneManager();
    MicrophoneManager(const MicrophoneManager&) = delete;
    MicrophoneManager& operator=(const MicrophoneManager&) = delete;

    // The "default" entry, then every input device.
    Published<std::vector<AudioInputDevice>>& availableDevices() { return availableDevices_; }
    Published<QString>& selectedDeviceId() { return selectedDeviceId_; }
    void setSelectedDeviceId(const QString& deviceId);
    Published<bool>& isTesting() { return isTesting_; }
    Published<float>& testAudioLevel() { return testAudioLevel_; }
    // Why the last test could not start (the capture's own words); empty once a test starts.
    Published<QString>& testFailure() { return testFailure_; }

    void refreshDevices();
    void startTest();
    void stopTest();

private:
    void setupDeviceChangeNotification();
    static float calculateRMS(const AudioPCMBuffer& buffer);

    std::shared_ptr<InputDeviceDirectory> directory_;
    AudioCapture::Factory captureFactory_;
    Published<std::vector<AudioInputDevice>> availableDevices_;
    Published<QString> selectedDeviceId_{QString::fromLatin1(defaultDeviceId)};
    Published<bool> isTesting_{false};
    Published<float> testAudioLevel_{0.0f};
    Published<QString> testFailure_;
    std::unique_ptr<AudioCapture> audioEngine_;
    TimerHandle testTimer_;
    // Numbers each test, so a level posted by an earlier test's capture is dropped.
    std::uint64_t testGeneration_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillory
