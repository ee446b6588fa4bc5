#pragma once

#include "platform/PermissionAuthority.h"

#include <QList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillory::test {

// Permissions as the test sets them. Requests wait until the test answers them (answerMicrophone /
// answerSpeech), which may be done from another thread, as the system does.
class FakePermissionAuthority : public PermissionAuthority {
public:
    int microphone = MicrophoneAuthorization::notDetermined;
    int speech = SpeechAuthorization::notDetermined;
    std::atomic<bool> accessibility{false};
    // Counts the accessibility reads (any thread) and the thread of the last one.
    std::atomic<int> accessibilityReads{0};
    std::atomic<std::thread::id> accessibilityThread{};
    // Reads of the microphone and speech-recognition states.
    std::atomic<int> statusReads{0};
    int microphoneRequests = 0;
    int speechRequests = 0;
    QList<QUrl> openedPanes;
    // Whether a settings pane opens.
    bool opensPanes = true;

    int microphoneAuthorizationStatus() override {
        ++statusReads;
        return microphone;
    }
    void requestMicrophoneAccess(std::function<void(bool)> completion) override {
        ++microphoneRequests;
        std::lock_guard lock(mutex_);
        pendingMicrophone_.push_back(std::move(completion));
    }
    int speechRecognitionAuthorizationStatus() override {
        ++statusReads;
        return speech;
    }
    void requestSpeechRecognitionAuthorization(std::function<void(int)> completion) override {
        ++speechRequests;
        std::lock_guard lock(mutex_);
        pendingSpeech_.push_back(std::move(completion));
    }
    bool isAccessibilityTrusted() override {
        ++accessibilityReads;
        accessibilityThread = std::this_thread::get_id();
        return accessibility;
    }
    bool openSettingsPane(const QUrl& url) override {
        openedPanes.push_back(url);
        return opensPanes;
    }
    bool hasSettingsPanes() const override { return opensPanes; }

    // Answers every pending request; returns how many there were.
    int answerMicrophone(bool granted) {
        std::vector<std::function<void(bool)>> pending;
        {
            std::lock_guard lock(mutex_);
            pending.swap(pendingMicrophone_);
        }
        for (auto& completion : pending)
            completion(granted);
        return static_cast<int>(pending.size());
    }
    int answerSpeech(int status) {
        std::vector<std::function<void(int)>> pending;
        {
            std::lock_guard lock(mutex_);
            pending.swap(pendingSpeech_);
        }
        for (auto& completion : pending)
            completion(status);
        return static_cast<int>(pending.size());
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void(bool)>> pendingMicrophone_;
    std::vector<std::function<void(int)>> pendingSpeech_;
};

} // namespace quillory::test
