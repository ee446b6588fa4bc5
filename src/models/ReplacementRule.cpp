/*
 * Converts a replacement rule to and from a JSON object with six keys; ids and dates use
 * JsonStore's text forms.
 */
#include "models/ReplacementRule.h"

#include "common/JsonStore.h"

namespace quillory {

QJsonObject ReplacementRule::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), JsonStore::uuidText(id)},
        {QStringLiteral("trigger"), trigger},
        {QStringLiteral("replacement"), replacement},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("createdAt"), JsonStore::dateText(createdAt)},
        {QStringLiteral("updatedAt"), JsonStore::dateText(updatedAt)},
    };
}

ReplacementRule ReplacementRule::fromJson(const QJsonObject& object) {
    // Every field is required, enabled included, so a record that lacks enabled throws rather than
    // taking the member default of true.
    ReplacementRule rule;
    rule.id = JsonStore::requireUuid(object, QStringLiteral("id"));
    rule.trigger = JsonStore::requireString(object, QStringLiteral("trigger"));
    rule.replacement = JsonStore::requireString(object, QStringLiteral("replacement"));
    rule.enabled = JsonStore::requireBool(object, QStringLiteral("enabled"));
    rule.createdAt = JsonStore::requireDate(object, QStringLiteral("createdAt"));
    rule.updatedAt = JsonStore::requireDate(object, QStringLiteral("updatedAt"));
    return rule;
}

} // namespace quillory
