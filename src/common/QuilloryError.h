#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace quillory {

// The program-wide error. Each case has a fixed Japanese description; some carry a reason (or,
// for audioEngineError, the description of the underlying error) and some a recovery suggestion.
// Thrown by components that throw, handed to error callbacks by those that report.
class QuilloryError : public std::exception {
public:
    enum class Permission { Microphone, SpeechRecognition, Accessibility };

    enum class Kind {
        PermissionDenied,
        PermissionNotDetermined,
        RecordingFailed,
        AudioEngineError,
        RecognitionFailed,
        ModelLoadFailed,
        TranscriptionFailed,
        InputFailed,
        OllamaError,
        InvalidAudioFormat,
        RecognitionNotAvailable,
        RecognitionTimeout,
        ModelNotLoaded,
        AccessibilityNotGranted,
        ClipboardError,
    };

    static QuilloryError permissionDenied(Permission p);
    static QuilloryError permissionNotDetermined(Permission p);
    static QuilloryError recordingFailed(const QString& reason);
    // `underlyingDescription` is the localized description of the wrapped error.
    static QuilloryError audioEngineError(const QString& underlyingDescription);
    static QuilloryError recognitionFailed(const QString& reason);
    static QuilloryError modelLoadFailed(const QString& reason);
    static QuilloryError transcriptionFailed(const QString& reason);
    static QuilloryError inputFailed(const QString& reason);
    static QuilloryError ollamaError(const QString& reason);
    static QuilloryError invalidAudioFormat();
    static QuilloryError recognitionNotAvailable();
    static QuilloryError recognitionTimeout();
    static QuilloryError modelNotLoaded();
    static QuilloryError accessibilityNotGranted();
    static QuilloryError clipboardError();

    Kind kind() const { return kind_; }
    // The permission of the two permission cases.
    std::optional<Permission> permission() const { return permission_; }
    // The reason (or underlying description) of the cases that carry one; empty otherwise.
    const QString& reason() const { return reason_; }

    // Present for every case; the localized description is this text.
    QString errorDescription() const;
    QString localizedDescription() const { return errorDescription(); }
    std::optional<QString> recoverySuggestion() const;
    const char* what() const noexcept override { return what_.c_str(); }

    static QString rawValue(Permission p);
    static std::optional<Permission> permissionFromRawValue(const QString& raw);

    bool operator==(const QuilloryError& other) const {
        return kind_ == other.kind_ && permission_ == other.permission_ && reason_ == other.reason_;
    }

private:
    QuilloryError(Kind kind, std::optional<Permission> permission, QString reason);

    Kind kind_;
    std::optional<Permission> permission_;
    QString reason_;
    std::string what_;
};

} // namespace quillory
