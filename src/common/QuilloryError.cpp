/*
 * Builds the program's error values. Each factory sets a kind together with either a permission or
 * a reason text. The constructor then fixes the `what_` text from errorDescription(), so the
 * message does not change after the error is built. rawValue() gives each permission's Japanese
 * name, and permissionFromRawValue() maps such a name back. errorDescription() and
 * recoverySuggestion() build their messages from kind, permission and reason; for the two
 * permission kinds they dereference the permission.
 */
#include "common/QuilloryError.h"

namespace quillory {

QuilloryError::QuilloryError(Kind kind, std::optional<Permission> permission, QString reason)
    : kind_(kind)
    , permission_(permission)
    , reason_(std::move(reason)) {
    // Built last, once kind_, permission_ and reason_, which errorDescription() reads, have all
    // been set.
    what_ = errorDescription().toStdString();
}

// errorDescription() and recoverySuggestion() dereference permission_ for PermissionDenied and
// PermissionNotDetermined, so an error of either kind must carry a permission.
QuilloryError QuilloryError::permissionDenied(Permission p) {
    return {Kind::PermissionDenied, p, {}};
}
QuilloryError QuilloryError::permissionNotDetermined(Permission p) {
    return {Kind::PermissionNotDetermined, p, {}};
}
// These kinds carry no permission. errorDescription() appends the reason after a fixed prefix.
QuilloryError QuilloryError::recordingFailed(const QString& r) {
    return {Kind::RecordingFailed, {}, r};
}
QuilloryError QuilloryError::audioEngineError(const QString& d) {
    return {Kind::AudioEngineError, {}, d};
}
QuilloryError QuilloryError::recognitionFailed(const QString& r) {
    return {Kind::RecognitionFailed, {}, r};
}
QuilloryError QuilloryError::modelLoadFailed(const QString& r) {
    return {Kind::ModelLoadFailed, {}, r};
}
QuilloryError QuilloryError::transcriptionFailed(const QString& r) {
    return {Kind::TranscriptionFailed, {}, r};
}
QuilloryError QuilloryError::inputFailed(const QString& r) {
    return {Kind::InputFailed, {}, r};
}
QuilloryError QuilloryError::ollamaError(const QString& r) {
    return {Kind::OllamaError, {}, r};
}
// These kinds carry neither a permission nor a reason, so their message is fixed text.
QuilloryError QuilloryError::invalidAudioFormat() {
    return {Kind::InvalidAudioFormat, {}, {}};
}
QuilloryError QuilloryError::recognitionNotAvailable() {
    return {Kind::RecognitionNotAvailable, {}, {}};
}
QuilloryError QuilloryError::recognitionTimeout() {
    return {Kind::RecognitionTimeout, {}, {}};
}
QuilloryError QuilloryError::modelNotLoaded() {
    return {Kind::ModelNotLoaded, {}, {}};
}
QuilloryError QuilloryError::accessibilityNotGranted() {
    return {Kind::AccessibilityNotGranted, {}, {}};
}
QuilloryError QuilloryError::clipboardError() {
    return {Kind::ClipboardError, {}, {}};
}

// The permission's Japanese name, used in messages and matched by permissionFromRawValue(). It is
// empty for a value outside the three listed.
QString QuilloryError::rawValue(Permission p) {
    switch (p) {
    case Permission::Microphone:
        return QStringLiteral("マイク");
    case Permission::SpeechRecognition:
        return QStringLiteral("音声認識");
    case Permission::Accessibility:
        return QStringLiteral("アクセシビリティ");
    }
    return {};
}

// Compares `raw` with each of the three names. For example, "音声認識" gives SpeechRecognition. Any
// other text, including an empty one, gives nothing.
std::optional<QuilloryError::Permission> QuilloryError::permissionFromRawValue(const QString& raw) {
    for (auto p :
         {Permission::Microphone, Permission::SpeechRecognition, Permission::Accessibility})
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

// For example, permissionDenied(Microphone) gives "マイクの権限がありません", and recordingFailed("x") gives
// "録音に失敗しました: x".
QString QuilloryError::errorDescription() const {
    switch (kind_) {
    case Kind::PermissionDenied:
        return rawValue(*permission_) + QStringLiteral("の権限がありません");
    case Kind::PermissionNotDetermined:
        return rawValue(*permission_) + QStringLiteral("の権限がリクエストされていません");
    case Kind::RecordingFailed:
        return QStringLiteral("録音に失敗しました: ") + reason_;
    case Kind::AudioEngineError:
        return QStringLiteral("オーディオエンジンエラー: ") + reason_;
    case Kind::RecognitionFailed:
        return QStringLiteral("音声認識に失敗しました: ") + reason_;
    case Kind::ModelLoadFailed:
        return QStringLiteral("Whisperモデルの読み込みに失敗しました: ") + reason_;
    case Kind::TranscriptionFailed:
        return QStringLiteral("文字起こしに失敗しました: ") + reason_;
    case Kind::InputFailed:
        return QStringLiteral("テキスト入力に失敗しました: ") + reason_;
    case Kind::OllamaError:
        return QStringLiteral("Ollama処理に失敗しました: ") + reason_;
    case Kind::InvalidAudioFormat:
        return QStringLiteral("無効なオーディオフォーマットです");
    case Kind::RecognitionNotAvailable:
        return QStringLiteral("音声認識が利用できません");
    case Kind::RecognitionTimeout:
        return QStringLiteral("音声認識がタイムアウトしました");
    case Kind::ModelNotLoaded:
        return QStringLiteral("Whisperモデルが読み込まれていません");
    // This is the same text that permissionDenied(Accessibility) builds from rawValue(), although
    // the kind is different.
    case Kind::AccessibilityNotGranted:
        return QStringLiteral("アクセシビリティの権限がありません");
    case Kind::ClipboardError:
        return QStringLiteral("クリップボード操作に失敗しました");
    }
    // Reached only for a kind value outside the enum; the result is an empty string.
    return {};
}

// Only the permission, model and recognition-availability kinds suggest a step to take; every
// other kind falls to the default and gives nothing.
std::optional<QString> QuilloryError::recoverySuggestion() const {
    switch (kind_) {
    case Kind::PermissionDenied:
    case Kind::PermissionNotDetermined:
        return QStringLiteral("システム環境設定から") + rawValue(*permission_) +
               QStringLiteral("を許可してください");
    case Kind::ModelLoadFailed:
    case Kind::ModelNotLoaded:
        return QStringLiteral("設定画面からWhisperモデルを選択し、ダウンロードしてください");
    case Kind::RecognitionNotAvailable:
        return QStringLiteral("インターネット接続を確認するか、Whisperモードに切り替えてください");
    case Kind::AccessibilityNotGranted:
        // Unlike the permission kinds' shared text, this one names the settings path and the
        // program.
        return QStringLiteral("システム環境設定 > プライバシーとセキュリティ > "
                              "アクセシビリティでQuilloryを許可してください");
    default:
        return std::nullopt;
    }
}

} // namespace quillory
