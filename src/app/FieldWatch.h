#pragma once

#include <optional>

namespace quillory {

// Follows one field of a published record: equal consecutive values are dropped and, unless
// asked otherwise, the value delivered when the subscription is made is skipped.
template <typename T> class FieldWatch {
public:
    explicit FieldWatch(bool skipFirst = true)
        : skipFirst_(skipFirst) {}

    // True when `value` should reach the handler.
    bool changed(const T& value) {
        if (!last_) {
            last_ = value;
            return !skipFirst_;
        }
        if (*last_ == value)
            return false;
        last_ = value;
        return true;
    }

private:
    bool skipFirst_;
    std::optional<T> last_;
};

} // namespace quillory
