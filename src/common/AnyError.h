#pragma once

#include "common/QuilloryError.h"
#include "common/SystemError.h"

#include <optional>
#include <variant>

namespace quillory {

// What a recogniser hands to its error callback: one of our own errors, or a platform layer's
// error passed on unchanged.
class AnyError {
public:
    AnyError(QuilloryError error)
        : value_(std::move(error)) {}
    AnyError(SystemError error)
        : value_(std::move(error)) {}

    const QuilloryError* quilloryError() const { return std::get_if<QuilloryError>(&value_); }
    const SystemError* systemError() const { return std::get_if<SystemError>(&value_); }

    QString localizedDescription() const {
        if (const auto* own = quilloryError())
            return own->errorDescription();
        return std::get<SystemError>(value_).localizedDescription;
    }

    bool operator==(const AnyError& other) const { return value_ == other.value_; }

private:
    std::variant<QuilloryError, SystemError> value_;
};

} // namespace quillory
