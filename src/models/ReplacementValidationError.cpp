/*
 * Builds the Japanese message shown for each way a replacement rule can be refused; the length and
 * count limits in it come from ReplacementRule's constants.
 */
#include "models/ReplacementValidationError.h"

#include "models/ReplacementRule.h"

namespace quillory {

// kind_ is declared before what_, so it is already set when errorDescription() runs; what()
// returns this stored UTF-8 copy.
ReplacementValidationError::ReplacementValidationError(Kind kind)
    : kind_(kind)
    , what_(errorDescription().toStdString()) {}

QString ReplacementValidationError::errorDescription() const {
    switch (kind_) {
    case Kind::TriggerEmpty:
        return QStringLiteral("トリガーフレーズを入力してください");
    case Kind::TriggerTooLong:
        return QStringLiteral("トリガーは") + QString::number(ReplacementRule::maxTriggerLength) +
               QStringLiteral("文字以内で入力してください");
    case Kind::TriggerDuplicate:
        return QStringLiteral("このトリガーフレーズは既に登録されています");
    case Kind::ReplacementEmpty:
        return QStringLiteral("置換後のテキストを入力してください");
    case Kind::ReplacementTooLong:
        // With maxReplacementLength at 2000, this reads "置換後テキストは2000文字以内で入力してください".
        return QStringLiteral("置換後テキストは") +
               QString::number(ReplacementRule::maxReplacementLength) +
               QStringLiteral("文字以内で入力してください");
    case Kind::MaxRulesReached:
        return QStringLiteral("登録できるルール数の上限（") +
               QString::number(ReplacementRule::maxRules) + QStringLiteral("）に達しました");
    }
    // Only a value outside the listed kinds reaches this line, and it gives an empty message.
    return {};
}

} // namespace quillory
