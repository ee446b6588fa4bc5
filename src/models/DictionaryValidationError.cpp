/*
 * Builds the Japanese message for each way a dictionary word can be refused; the numbers in it
 * come from DictionaryEntry's limits, so they follow any change there.
 */
#include "models/DictionaryValidationError.h"

#include "models/DictionaryEntry.h"

namespace quillory {

// This relies on kind_ being declared before what_, so kind_ is already set when
// errorDescription() runs; what() then returns this stored UTF-8 copy.
DictionaryValidationError::DictionaryValidationError(Kind kind)
    : kind_(kind)
    , what_(errorDescription().toStdString()) {}

QString DictionaryValidationError::errorDescription() const {
    switch (kind_) {
    case Kind::Empty:
        return QStringLiteral("単語を入力してください");
    case Kind::Duplicate:
        return QStringLiteral("この単語は既に登録されています");
    case Kind::TooLong:
        return QString::number(DictionaryEntry::maxWordLength) +
               QStringLiteral("文字以内で入力してください");
    case Kind::MaxReached:
        return QStringLiteral("登録できる単語数の上限（") +
               QString::number(DictionaryEntry::maxEntries) + QStringLiteral("）に達しました");
    }
    return {};
}

} // namespace quillory
