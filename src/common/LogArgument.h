#pragma once

#include <QString>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quillory {

// One argument of a log message. Arguments that carry the user's words (dictated or rewritten
// text, dictionary words, replacement rules, prompts, instructions, clipboard contents) are made
// with `Private(...)`; persistent sinks then show "<private>" in their place.
class LogArgument {
public:
    using Value = std::variant<QString, std::int64_t, std::uint64_t, double, bool>;

    LogArgument(const QString& v)
        : value_(v) {}
    LogArgument(const char* v)
        : value_(QString::fromUtf8(v)) {}
    LogArgument(const std::string& v)
        : value_(QString::fromStdString(v)) {}
    LogArgument(std::string_view v)
        : value_(QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()))) {}
    LogArgument(bool v)
        : value_(v) {}
    LogArgument(double v)
        : value_(v) {}
    LogArgument(float v)
        : value_(static_cast<double>(v)) {}
    template <std::signed_integral T>
    LogArgument(T v)
        : value_(static_cast<std::int64_t>(v)) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) LogArgument(T v)
        : value_(static_cast<std::uint64_t>(v)) {}

    const Value& value() const { return value_; }
    bool isPrivate() const { return private_; }

    template <typename T> friend LogArgument Private(T&& value);

private:
    Value value_;
    bool private_ = false;
};

// Marks an argument as the user's own words. Built in place (rather than taking a LogArgument by
// value and moving it out) so that GCC sees no move of a variant with an inactive QString.
template <typename T> LogArgument Private(T&& value) {
    LogArgument argument(std::forward<T>(value));
    argument.private_ = true;
    return argument;
}

} // namespace quillory
