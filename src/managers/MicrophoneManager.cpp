#include "managers/MicrophoneManager.h"

#include "common/Logger.h"
#include "common/MainThread.h"

#include <algorithm>
#include <cmath>

namespace quillory {

namespace {
constexpr int kTapFrames = 1024;
constexpr double kTestSeconds = 3.0;
} // namespace

MicrophoneManager& MicrophoneManager::shared() {
    // Lives until the process ends; never destroyed, so no sound-server call runs at exit.
    static auto* manager = new MicrophoneManager(InputDeviceDirectory::makeSystem());
    return *manager;
}

MicrophoneManager::MicrophoneManager(std::shared_ptr<InputDeviceDirectory> directory,
                                     AudioCapture::Factory captureFactory)
    : directory_(std::move(directory))
    , captureFactory_(captureFactory ? std::move(captureFactory)
                                     : AudioCapture::Factory([] { return AudioCapture::make(); })) {
    refreshDevices();
    setupDeviceChangeNotification();
}

MicrophoneManager::~MicrophoneManager() {
    testTimer_.cancel();
    if (audioEngine_) {
        audioEngine_->removeTap();
        audioEngine_->stop();
    }
}

void MicrophoneManager::setSelectedDeviceId(const QString& deviceId) {
    followSelectedDeviceId(deviceId);
    Logger::settings().info(QStringLiteral("マイクを選択: %s"), deviceId);
}

void MicrophoneManager::followSelectedDeviceId(const QString& deviceId) {
    selectedDeviceId_ = deviceId;
    emit selectedDeviceIdChanged(selectedDeviceId_);
}

void MicrophoneManager::refreshDevices() {
    const auto defaultDevice = directory_->defaultInputDevice();
    const auto devices = directory_->inputDevices().value_or(std::vector<AudioInputDevice>{});
    std::vector<AudioInputDevice> list;
    list.push_back({QString::fromLatin1(defaultDeviceId),
                    defaultDevice ? defaultDevice->name : QStringLiteral("システムデフォルト"),
                    true});
    for (const auto& device : devices) {
        if (device.id != QLatin1String(defaultDeviceId))
            list.push_back({device.id, device.name, false});
    }
    const auto count = static_cast<long>(list.size());
    availableDevices_ = std::move(list);
    emit availableDevicesChanged();
    Logger::settings().info(QStringLiteral("マイク一覧を更新: %ld件"), count);
}

void MicrophoneManager::setupDeviceChangeNotification() {
    std::weak_ptr<int> alive = alive_;
    const int status = directory_->addDeviceListListener([this, alive] {
        // Any thread: refresh on the main thread, if the manager is still there.
        MainThread::post([this, alive] {
            if (alive.lock())
                refreshDevices();
        });
    });
    if (status != 0)
        Logger::settings().error(QStringLiteral("デバイス変更通知の設定に失敗: %d"), status);
}

void MicrophoneManager::startTest(const QString& deviceId) {
    if (isTesting_)
        return;
    if (selectedDeviceId_ != deviceId)
        followSelectedDeviceId(deviceId);
    startTest();
}

void MicrophoneManager::startTest() {
    if (isTesting_)
        return;
    if (!testFailure_.isEmpty())
        setTestFailure(QString());
    setIsTesting(true);
    setTestAudioLevel(0.0f);
    const std::uint64_t generation = ++testGeneration_;
    audioEngine_ = captureFactory_();
    // The device the user chose, when it is there; the capture falls back to the default.
    audioEngine_->setPreferredDevice(selectedDeviceId_);

    std::weak_ptr<int> alive = alive_;
    audioEngine_->installTap(kTapFrames, [this, alive, generation](const AudioPCMBuffer& buffer) {
        const float rms = alive.expired() ? 0.0f : calculateRMS(buffer);
        MainThread::post([this, alive, generation, rms] {
            if (!alive.lock())
                return;
            // A level of a test that has ended would outlive its reset to 0.
            if (!isTesting_ || generation != testGeneration_)
                return;
            setTestAudioLevel(std::min(rms * 25.0f, 1.0f));
        });
    });
    // A device that goes away mid-test (a headset pulled, the sound server gone) ends the test
    // and says why, as a test that cannot start does; a failure of an ended test tells nothing.
    audioEngine_->setFailureHandler([this, alive, generation](const SystemError& error) {
        MainThread::post([this, alive, generation, error] {
            if (!alive.lock() || !isTesting_ || generation != testGeneration_)
                return;
            Logger::settings().error(QStringLiteral("マイクテスト中に音声入力が途切れました: %s"),
                                     error.localizedDescription);
            stopTest();
            setTestFailure(error.localizedDescription);
        });
    });
    // Starting finds the device and says what is missing (no sound server, no input), so a test
    // that cannot run is explained rather than ended without a word.
    if (const auto failure = audioEngine_->start()) {
        Logger::settings().error(QStringLiteral("マイクテスト開始エラー: %s"),
                                 failure->localizedDescription);
        stopTest();
        setTestFailure(failure->localizedDescription);
        return;
    }
    testTimer_ = MainThread::after(kTestSeconds, [this, alive] {
        MainThread::post([this, alive] {
            if (alive.lock())
                stopTest();
        });
    });
    Logger::settings().info(QStringLiteral("マイクテストを開始"));
}

void MicrophoneManager::stopTest() {
    testTimer_.cancel();
    testTimer_ = TimerHandle();
    if (audioEngine_) {
        audioEngine_->removeTap();
        audioEngine_->stop();
        audioEngine_.reset();
    }
    setIsTesting(false);
    setTestAudioLevel(0.0f);
    Logger::settings().info(QStringLiteral("マイクテストを停止"));
}

// Each tells of every assignment, also one that leaves the value as it was: a stop without a
// test still tells the page its level is 0.
void MicrophoneManager::setIsTesting(bool testing) {
    isTesting_ = testing;
    emit isTestingChanged();
}

void MicrophoneManager::setTestAudioLevel(float level) {
    testAudioLevel_ = level;
    emit testAudioLevelChanged();
}

void MicrophoneManager::setTestFailure(const QString& failure) {
    testFailure_ = failure;
    emit testFailureChanged();
}

float MicrophoneManager::calculateRMS(const AudioPCMBuffer& buffer) {
    if (!buffer.floatChannelData || !buffer.floatChannelData[0] || buffer.frameLength <= 0)
        return 0.0f;
    // Channels arrive non-interleaved: every frame of channel 0, stride 1.
    const float* samples = buffer.floatChannelData[0];
    float sum = 0;
    for (int i = 0; i < buffer.frameLength; ++i)
        sum += samples[i] * samples[i];
    const float rms = std::sqrt(sum / static_cast<float>(buffer.frameLength));
    return std::isfinite(rms) ? rms : 0.0f;
}

} // namespace quillory
