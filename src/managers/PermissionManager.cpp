/*
 * Mirrors the platform's microphone, speech recognition and accessibility authorizations into
 * PermissionStatus values, emitting the matching signal on every set, even when the value is
 * unchanged. Requests ask the authority only while the state is undetermined; its answer is posted
 * to the main thread, where the status is updated if the manager still exists and the completion
 * is called either way. self_ holds this manager's pointer, and the weak copies taken by callbacks
 * expire when the manager and its self_ go.
 */
#include "managers/PermissionManager.h"

#include "common/BackgroundTask.h"
#include "common/Logger.h"
#include "common/MainThread.h"

#include <QUrl>

namespace quillory {

namespace {

using Microphone = PermissionAuthority::MicrophoneAuthorization;
using Speech = PermissionAuthority::SpeechAuthorization;

// Every status but Authorized logs as not granted, Restricted and NotDetermined included.
QString grantedText(PermissionStatus status) {
    return status == PermissionStatus::Authorized ? QStringLiteral("許可")
                                                  : QStringLiteral("未許可");
}

QString answerText(bool granted) {
    return granted ? QStringLiteral("許可") : QStringLiteral("拒否");
}

} // namespace

PermissionManager::PermissionManager(PermissionAuthority& authority, QObject* parent)
    : QObject(parent)
    , authority_(authority)
    , self_(std::make_shared<PermissionManager*>(this)) {
    // These emissions happen before anyone can connect, so they only set the initial values.
    refreshMicrophoneStatus();
    refreshSpeechRecognitionStatus();
    refreshAccessibilityStatus();
}

PermissionStatus PermissionManager::microphoneStatusFor(int authorization) {
    switch (authorization) {
    case Microphone::notDetermined:
        return PermissionStatus::NotDetermined;
    case Microphone::restricted:
        return PermissionStatus::Restricted;
    case Microphone::denied:
        return PermissionStatus::Denied;
    case Microphone::authorized:
        return PermissionStatus::Authorized;
    default:
        // Values outside the four known cases read as NotDetermined.
        return PermissionStatus::NotDetermined;
    }
}

PermissionStatus PermissionManager::speechRecognitionStatusFor(int authorization) {
    switch (authorization) {
    case Speech::notDetermined:
        return PermissionStatus::NotDetermined;
    case Speech::denied:
        return PermissionStatus::Denied;
    case Speech::restricted:
        return PermissionStatus::Restricted;
    case Speech::authorized:
        return PermissionStatus::Authorized;
    default:
        return PermissionStatus::NotDetermined;
    }
}

void PermissionManager::setMicrophoneStatus(PermissionStatus status) {
    microphoneStatus_ = status;
    // The signal is emitted on every call, so listeners must tolerate repeats of the same status.
    emit microphoneStatusChanged(status);
}

void PermissionManager::setSpeechRecognitionStatus(PermissionStatus status) {
    speechRecognitionStatus_ = status;
    emit speechRecognitionStatusChanged(status);
}

void PermissionManager::setAccessibilityStatus(PermissionStatus status) {
    accessibilityStatus_ = status;
    emit accessibilityStatusChanged(status);
}

void PermissionManager::refreshMicrophoneStatus() {
    setMicrophoneStatus(microphoneStatusFor(authority_.microphoneAuthorizationStatus()));
    Logger::permission().debug(QStringLiteral("マイク権限状態: %s"),
                               grantedText(microphoneStatus_));
}

void PermissionManager::refreshSpeechRecognitionStatus() {
    setSpeechRecognitionStatus(
        speechRecognitionStatusFor(authority_.speechRecognitionAuthorizationStatus()));
    Logger::permission().debug(QStringLiteral("音声認識権限状態: %s"),
                               grantedText(speechRecognitionStatus_));
}

void PermissionManager::refreshAccessibilityStatus() {
    // Accessibility has no undetermined state here: not trusted reads as Denied.
    setAccessibilityStatus(authority_.isAccessibilityTrusted() ? PermissionStatus::Authorized
                                                               : PermissionStatus::Denied);
    Logger::permission().debug(QStringLiteral("アクセシビリティ権限状態: %s"),
                               grantedText(accessibilityStatus_));
}

void PermissionManager::requestMicrophonePermission(Completion completion) {
    switch (authority_.microphoneAuthorizationStatus()) {
    // Restricted is reported as Denied here, while a refresh reports it as Restricted.
    case Microphone::restricted:
    case Microphone::denied:
        setMicrophoneStatus(PermissionStatus::Denied);
        completion(false);
        return;
    case Microphone::authorized:
        setMicrophoneStatus(PermissionStatus::Authorized);
        completion(true);
        return;
    case Microphone::notDetermined: {
        std::weak_ptr<PermissionManager*> weak = self_;
        // The answer is posted to the main thread before the status or the completion is touched,
        // whatever thread it arrives on.
        authority_.requestMicrophoneAccess([weak, completion](bool granted) {
            MainThread::post([weak, completion, granted] {
                if (auto self = weak.lock()) {
                    (*self)->setMicrophoneStatus(granted ? PermissionStatus::Authorized
                                                         : PermissionStatus::Denied);
                }
                Logger::permission().info(QStringLiteral("マイク権限リクエスト結果: %s"),
                                          answerText(granted));
                // The completion runs even when the manager is gone; only the status update is
                // skipped.
                completion(granted);
            });
        });
        return;
    }
    // An unrecognised authorization value fails the request without changing the status.
    default:
        completion(false);
        return;
    }
}

void PermissionManager::requestSpeechRecognitionPermission(Completion completion) {
    switch (authority_.speechRecognitionAuthorizationStatus()) {
    case Speech::denied:
    case Speech::restricted:
        setSpeechRecognitionStatus(PermissionStatus::Denied);
        completion(false);
        return;
    case Speech::authorized:
        setSpeechRecognitionStatus(PermissionStatus::Authorized);
        completion(true);
        return;
    case Speech::notDetermined: {
        std::weak_ptr<PermissionManager*> weak = self_;
        authority_.requestSpeechRecognitionAuthorization([weak, completion](int answer) {
            MainThread::post([weak, completion, answer] {
                // Only an authorized answer counts as granted; denied, restricted or any other
                // value becomes Denied.
                const bool granted = answer == Speech::authorized;
                if (auto self = weak.lock()) {
                    (*self)->setSpeechRecognitionStatus(granted ? PermissionStatus::Authorized
                                                                : PermissionStatus::Denied);
                }
                Logger::permission().info(QStringLiteral("音声認識権限リクエスト結果: %s"),
                                          answerText(granted));
                completion(granted);
            });
        });
        return;
    }
    default:
        completion(false);
        return;
    }
}

void PermissionManager::requestAllSpeechPermissions(Completion completion) {
    Logger::permission().info(QStringLiteral("すべての音声権限をリクエスト中..."));
    std::weak_ptr<PermissionManager*> weak = self_;
    // Speech recognition is asked first, and the microphone only once it is granted, so a refusal
    // ends the chain without a second prompt.
    requestSpeechRecognitionPermission([weak, completion](bool speechGranted) {
        if (!speechGranted) {
            Logger::permission().error(QStringLiteral("音声認識権限が拒否されました"));
            completion(false);
            return;
        }
        auto self = weak.lock();
        // The manager may have gone while the speech answer was pending; the chain then fails.
        if (!self) {
            completion(false);
            return;
        }
        (*self)->requestMicrophonePermission([completion](bool microphoneGranted) {
            if (microphoneGranted)
                Logger::permission().info(QStringLiteral("すべての音声権限が許可されました"));
            else
                Logger::permission().error(QStringLiteral("マイク権限が拒否されました"));
            completion(microphoneGranted);
        });
    });
}

void PermissionManager::openSecurityPreferences(PermissionType type) {
    // StrictMode parsing rejects malformed addresses; an invalid one opens nothing and logs
    // nothing.
    const QUrl url(permissionSettingsAddress(type), QUrl::StrictMode);
    if (!url.isValid())
        return;
    // The return value only chooses the log line; the caller learns nothing of it.
    if (authority_.openSettingsPane(url))
        Logger::permission().info(QStringLiteral("%sの設定画面を開きました"),
                                  permissionLabel(type));
    else
        Logger::permission().info(QStringLiteral("%sの設定画面はこの環境にはありません"),
                                  permissionLabel(type));
}

void PermissionManager::checkAccessibility(std::function<void(bool)> done) {
    // Only the authority is captured, not the manager, so it must outlive the background task; the
    // trust check runs off the main thread and its result is posted back.
    PermissionAuthority* authority = &authority_;
    BackgroundTask::runDetached([authority, done = std::move(done)] {
        const bool granted = authority->isAccessibilityTrusted();
        MainThread::post([done, granted] { done(granted); });
    });
}

bool PermissionManager::canOpenAccessibilityPreferences() const {
    return authority_.hasSettingsPanes();
}

void PermissionManager::openAccessibilityPreferences() {
    openSecurityPreferences(PermissionType::Accessibility);
}

} // namespace quillory
