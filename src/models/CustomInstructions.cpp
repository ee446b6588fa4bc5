/*
 * Converts the user's rewrite settings to and from one JSON object and supplies the single default
 * value. toJson writes four keys, with the date as JsonStore date text, and fromJson reads those
 * same keys back through JsonStore's require calls.
 */
#include "models/CustomInstructions.h"

#include "common/JsonStore.h"
#include "common/MainThread.h"

namespace quillory {

const CustomInstructions& CustomInstructions::defaultValue() {
    // A function-local static is built on the first call, so updatedAt holds the main scheduler's
    // time at that moment and stays the same for the rest of the run.
    static const CustomInstructions value{QString(), false, QStringLiteral("gemma2:2b"),
                                          MainThread::scheduler().currentDateTime()};
    return value;
}

QJsonObject CustomInstructions::toJson() const {
    return QJsonObject{
        {QStringLiteral("instructions"), instructions},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("selectedModel"), selectedModel},
        {QStringLiteral("updatedAt"), JsonStore::dateText(updatedAt)},
    };
}

CustomInstructions CustomInstructions::fromJson(const QJsonObject& object) {
    // fromJson is declared to throw JsonStore::DecodeError, so such a throw from any require call
    // ends the read without returning a value.
    CustomInstructions value;
    value.instructions = JsonStore::requireString(object, QStringLiteral("instructions"));
    value.enabled = JsonStore::requireBool(object, QStringLiteral("enabled"));
    value.selectedModel = JsonStore::requireString(object, QStringLiteral("selectedModel"));
    value.updatedAt = JsonStore::requireDate(object, QStringLiteral("updatedAt"));
    return value;
}

} // namespace quillory
