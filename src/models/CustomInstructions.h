#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace quillory {

// The user's rewrite settings for the local language model.
struct CustomInstructions {
    // Longest instruction text stored, in user-perceived characters.
    static constexpr qsizetype maxInstructionsLength = 2000;

    QString instructions;
    bool enabled = false;
    QString selectedModel;
    QDateTime updatedAt;

    // Empty, off, "gemma2:2b", stamped when first asked for; the same value for the whole run.
    static const CustomInstructions& defaultValue();

    bool operator==(const CustomInstructions&) const = default;

    QJsonObject toJson() const;
    // Throws JsonStore::DecodeError.
    static CustomInstructions fromJson(const QJsonObject& object);
};

} // namespace quillory
