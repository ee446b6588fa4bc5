/*
 * Wraps CustomInstructions with a version number as one stored document, nesting its JSON under
 * "instructions". fromJson reads the version first, then hands the nested object to
 * CustomInstructions::fromJson.
 */
#include "models/CustomInstructionsData.h"

#include "common/JsonStore.h"

namespace quillory {

QJsonObject CustomInstructionsData::toJson() const {
    return QJsonObject{{QStringLiteral("version"), version},
                       {QStringLiteral("instructions"), instructions.toJson()}};
}

CustomInstructionsData CustomInstructionsData::fromJson(const QJsonObject& object) {
    CustomInstructionsData data;
    data.version = JsonStore::requireInteger(object, QStringLiteral("version"));
    data.instructions = CustomInstructions::fromJson(
        JsonStore::requireObject(object, QStringLiteral("instructions")));
    return data;
}

} // namespace quillory
