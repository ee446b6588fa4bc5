#pragma once

#include "models/ReplacementRule.h"

#include <QJsonObject>
#include <QList>

namespace quillory {

// The content of "replacements.json".
struct ReplacementData {
    qint64 version = 1;
    QList<ReplacementRule> rules;

    QJsonObject toJson() const;
    // Throws JsonStore::DecodeError.
    static ReplacementData fromJson(const QJsonObject& object);
};

} // namespace quillory
