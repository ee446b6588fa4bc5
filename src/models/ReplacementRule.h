#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace quillory {

// One phrase replacement: every occurrence of `trigger` in a transcript becomes `replacement`.
struct ReplacementRule {
    // Limits of a stored rule, in user-perceived characters, and of the list.
    static constexpr qsizetype maxTriggerLength = 50;
    static constexpr qsizetype maxReplacementLength = 2000;
    static constexpr qsizetype maxRules = 100;

    QUuid id;
    QString trigger;
    QString replacement;
    bool enabled = true;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const ReplacementRule&) const = default;

    QJsonObject toJson() const;
    // Throws JsonStore::DecodeError.
    static ReplacementRule fromJson(const QJsonObject& object);
};

} // namespace quillory
