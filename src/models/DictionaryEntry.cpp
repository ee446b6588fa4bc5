/*
 * Writes a dictionary word as a JSON object with the keys id, word and createdAt, using
 * JsonStore's text forms, and reads one back through JsonStore's require helpers.
 */
#include "models/DictionaryEntry.h"

#include "common/JsonStore.h"

namespace quillory {

QJsonObject DictionaryEntry::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), JsonStore::uuidText(id)},
        {QStringLiteral("word"), word},
        {QStringLiteral("createdAt"), JsonStore::dateText(createdAt)},
    };
}

DictionaryEntry DictionaryEntry::fromJson(const QJsonObject& object) {
    DictionaryEntry entry;
    // Each require call throws on a missing or mistyped key, so a bad field ends the read before
    // any entry is returned.
    entry.id = JsonStore::requireUuid(object, QStringLiteral("id"));
    entry.word = JsonStore::requireString(object, QStringLiteral("word"));
    entry.createdAt = JsonStore::requireDate(object, QStringLiteral("createdAt"));
    return entry;
}

} // namespace quillory
