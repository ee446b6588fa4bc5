#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace quillory {

// One word of the user dictionary.
struct DictionaryEntry {
    // Limits of a stored word, in user-perceived characters, and of the list.
    static constexpr qsizetype maxWordLength = 100;
    static constexpr qsizetype maxEntries = 800;

    QUuid id;
    QString word;
    QDateTime createdAt;

    bool operator==(const DictionaryEntry&) const = default;

    QJsonObject toJson() const;
    // Throws JsonStore::DecodeError.
    static DictionaryEntry fromJson(const QJsonObject& object);
};

} // namespace quillory
