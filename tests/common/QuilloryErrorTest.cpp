/*
 * Tests QuilloryError, an exception type built through named factory functions. Each kind renders
 * a Japanese description, and some kinds also carry a recovery suggestion. The permission enum
 * maps to and from its display name. An error can be thrown, caught as std::exception and compared
 * by value.
 */
#include "common/QuilloryError.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

using P = QuilloryError::Permission;

TEST(QuilloryError, DescriptionsAndRecoverySuggestions) {
    // %1 takes the permission's display name, the same text rawValue returns for it.
    const QString permissionHint = "システム環境設定から%1を許可してください";
    const QString modelHint = "設定画面からWhisperモデルを選択し、ダウンロードしてください";
    struct Case {
        QuilloryError error;
        QString description;
        std::optional<QString> suggestion;
    };
    // Only the permission, accessibility, model-loading and not-available errors carry a
    // suggestion here, the rest expect nullopt, and an empty reason still keeps the colon and
    // space after the fixed prefix.
    const Case cases[] = {
        {QuilloryError::permissionDenied(P::Microphone), "マイクの権限がありません",
         permissionHint.arg("マイク")},
        {QuilloryError::permissionDenied(P::SpeechRecognition), "音声認識の権限がありません",
         permissionHint.arg("音声認識")},
        {QuilloryError::permissionDenied(P::Accessibility), "アクセシビリティの権限がありません",
         permissionHint.arg("アクセシビリティ")},
        {QuilloryError::permissionNotDetermined(P::Microphone),
         "マイクの権限がリクエストされていません", permissionHint.arg("マイク")},
        {QuilloryError::permissionNotDetermined(P::Accessibility),
         "アクセシビリティの権限がリクエストされていません",
         permissionHint.arg("アクセシビリティ")},
        {QuilloryError::recordingFailed("ファイルを作成できません"),
         "録音に失敗しました: ファイルを作成できません", std::nullopt},
        {QuilloryError::recordingFailed(""), "録音に失敗しました: ", std::nullopt},
        {QuilloryError::audioEngineError("device lost"), "オーディオエンジンエラー: device lost",
         std::nullopt},
        {QuilloryError::audioEngineError(""), "オーディオエンジンエラー: ", std::nullopt},
        {QuilloryError::recognitionFailed("r"), "音声認識に失敗しました: r", std::nullopt},
        {QuilloryError::modelLoadFailed("no space"),
         "Whisperモデルの読み込みに失敗しました: no space", modelHint},
        {QuilloryError::transcriptionFailed("r"), "文字起こしに失敗しました: r", std::nullopt},
        {QuilloryError::inputFailed("r"), "テキスト入力に失敗しました: r", std::nullopt},
        {QuilloryError::ollamaError("HTTP 500"), "Ollama処理に失敗しました: HTTP 500",
         std::nullopt},
        {QuilloryError::invalidAudioFormat(), "無効なオーディオフォーマットです", std::nullopt},
        {QuilloryError::recognitionNotAvailable(), "音声認識が利用できません",
         "インターネット接続を確認するか、Whisperモードに切り替えてください"},
        {QuilloryError::recognitionTimeout(), "音声認識がタイムアウトしました", std::nullopt},
        {QuilloryError::modelNotLoaded(), "Whisperモデルが読み込まれていません", modelHint},
        {QuilloryError::accessibilityNotGranted(), "アクセシビリティの権限がありません",
         "システム環境設定 > プライバシーとセキュリティ > "
         "アクセシビリティでQuilloryを許可してください"},
        {QuilloryError::clipboardError(), "クリップボード操作に失敗しました", std::nullopt},
    };
    // errorDescription, localizedDescription and what() must all give the same text; what()
    // returns bytes, read back as UTF-8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(c.error.localizedDescription(), c.description);
        EXPECT_EQ(QString::fromUtf8(c.error.what()), c.description);
        EXPECT_EQ(c.error.recoverySuggestion(), c.suggestion);
    }
}

TEST(QuilloryError, SameDescriptionDifferentSuggestion) {
    // Both describe the missing accessibility permission in the same words, but their suggestions
    // differ and they do not compare equal, so equality is not decided by the description.
    const auto denied = QuilloryError::permissionDenied(P::Accessibility);
    const auto notGranted = QuilloryError::accessibilityNotGranted();
    EXPECT_EQ(denied.errorDescription(), notGranted.errorDescription());
    EXPECT_NE(denied.recoverySuggestion(), notGranted.recoverySuggestion());
    EXPECT_FALSE(denied == notGranted);
}

TEST(QuilloryError, PermissionRawValues) {
    const std::pair<P, QString> permissions[] = {
        {P::Microphone, "マイク"},
        {P::SpeechRecognition, "音声認識"},
        {P::Accessibility, "アクセシビリティ"},
    };
    for (const auto& [permission, raw] : permissions) {
        EXPECT_EQ(QuilloryError::rawValue(permission), raw);
        EXPECT_EQ(QuilloryError::permissionFromRawValue(raw), permission);
    }
    // Lookup matches the exact display name only: the English word and the empty string both give
    // nullopt.
    EXPECT_EQ(QuilloryError::permissionFromRawValue("microphone"), std::nullopt);
    EXPECT_EQ(QuilloryError::permissionFromRawValue(""), std::nullopt);
}

TEST(QuilloryError, ThrownAndCaughtAsAStandardException) {
    try {
        throw QuilloryError::modelLoadFailed("壊れたファイル");
    } catch (const std::exception& e) {
        // Being caught as std::exception shows QuilloryError derives from it; the cast recovers
        // the concrete type, and the checks below show that both kind and reason take part in
        // equality.
        const auto* error = dynamic_cast<const QuilloryError*>(&e);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind(), QuilloryError::Kind::ModelLoadFailed);
        EXPECT_EQ(error->reason(), "壊れたファイル");
        EXPECT_EQ(*error, QuilloryError::modelLoadFailed("壊れたファイル"));
        EXPECT_FALSE(*error == QuilloryError::modelLoadFailed("other"));
    }
}

} // namespace
} // namespace quillory
