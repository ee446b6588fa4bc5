#pragma once

#include "models/CustomInstructions.h"

#include <QJsonObject>

namespace quillory {

// The content of "custom_instructions.json".
struct CustomInstructionsData {
    qint64 version = 1;
    CustomInstructions instructions;

    QJsonObject toJson() const;
    // Throws JsonStore::DecodeError.
    static CustomInstructionsData fromJson(const QJsonObject& object);
};

} // namespace quillory
