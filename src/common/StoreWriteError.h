#pragma once

#include <QString>

#include <stdexcept>

namespace quillory {

// A change the user made could not be written to its file. The store keeps what it held before
// the change, so the caller can keep the user's input and show `description()`.
class StoreWriteError : public std::runtime_error {
public:
    explicit StoreWriteError(const QString& description);

    QString description() const { return QString::fromUtf8(what()); }
};

} // namespace quillory
