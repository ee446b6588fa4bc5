#pragma once

#include "models/DictionaryEntry.h"

#include <QJsonObject>
#include <QList>

namespace quillory {

// The content of "dictionary.json".
struct DictionaryData {
    qint64 version = 1;
    QList<DictionaryEntry> entries;

    QJsonObject toJson() const;
    // Throws JsonStore::DecodeError.
    static DictionaryData fromJson(const QJsonObject& object);
};

} // namespace quillory
