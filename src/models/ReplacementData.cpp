/*
 * Reads and writes the top object of the replacements file: a version number and the rules array,
 * with each rule converted by ReplacementRule.
 */
#include "models/ReplacementData.h"

#include "common/JsonStore.h"

#include <QJsonArray>

namespace quillory {

QJsonObject ReplacementData::toJson() const {
    QJsonArray list;
    for (const auto& rule : rules)
        list.append(rule.toJson());
    return QJsonObject{{QStringLiteral("version"), version}, {QStringLiteral("rules"), list}};
}

ReplacementData ReplacementData::fromJson(const QJsonObject& object) {
    ReplacementData data;
    data.version = JsonStore::requireInteger(object, QStringLiteral("version"));
    // The first missing field or non-object element throws out of fromJson, so a partly read rule
    // list is never returned.
    for (const auto& value : JsonStore::requireArray(object, QStringLiteral("rules")))
        data.rules.append(
            ReplacementRule::fromJson(JsonStore::requireObject(value, QStringLiteral("rules"))));
    return data;
}

} // namespace quillory
