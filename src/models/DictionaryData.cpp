/*
 * Converts the dictionary document to JSON and back: a version number plus an "entries" array of
 * DictionaryEntry objects, written and read in list order.
 */
#include "models/DictionaryData.h"

#include "common/JsonStore.h"

#include <QJsonArray>

namespace quillory {

QJsonObject DictionaryData::toJson() const {
    QJsonArray list;
    for (const auto& entry : entries)
        list.append(entry.toJson());
    return QJsonObject{{QStringLiteral("version"), version}, {QStringLiteral("entries"), list}};
}

DictionaryData DictionaryData::fromJson(const QJsonObject& object) {
    DictionaryData data;
    data.version = JsonStore::requireInteger(object, QStringLiteral("version"));
    // Each array element goes through requireObject, with "entries" as the key name, before
    // DictionaryEntry::fromJson reads it.
    for (const auto& value : JsonStore::requireArray(object, QStringLiteral("entries")))
        data.entries.append(
            DictionaryEntry::fromJson(JsonStore::requireObject(value, QStringLiteral("entries"))));
    return data;
}

} // namespace quillory
