#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace quillory {

// One model installed on the local language-model server; identified by its name.
struct OllamaModel {
    QString name;
    std::optional<qint64> size;
    // Absent when the server's time stamp did not parse.
    std::optional<QDateTime> modifiedAt;

    const QString& id() const { return name; }
    bool operator==(const OllamaModel&) const = default;
};

} // namespace quillory
