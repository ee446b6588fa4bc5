#pragma once

namespace quillory {

// Follows one field of a published record: equal consecutive values are dropped and, unless
// asked otherwise, the value delivered when the subscription is made is skipped.
template <typename T> class FieldWatch {
public:
    explicit FieldWatch(bool skipFirst = true)
        : skipFirst_(skipFirst) {}

    // True when `value` should reach the handler.
    bool changed(const T& value) {
        if (!seen_) {
            seen_ = true;
            last_ = value;
            return !skipFirst_;
        }
        if (last_ == value)
            return false;
        last_ = value;
        return true;
    }

private:
    bool skipFirst_;
    // A flag beside a value rather than a std::optional: with the optional, GCC 12 at -O1 and
    // above reports the comparison as a read of uninitialised memory once the calls are inlined.
    bool seen_ = false;
    T last_{};
};

} // namespace quillory
