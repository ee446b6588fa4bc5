#pragma once

#include <QString>

#include <exception>
#include <string>

namespace quillory {

// Why a replacement rule was refused; the message is shown under the rule's input.
class ReplacementValidationError : public std::exception {
public:
    enum class Kind {
        TriggerEmpty,
        TriggerTooLong,
        TriggerDuplicate,
        ReplacementEmpty,
        ReplacementTooLong,
        MaxRulesReached,
    };

    explicit ReplacementValidationError(Kind kind);

    Kind kind() const { return kind_; }
    QString errorDescription() const;
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const ReplacementValidationError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
    std::string what_;
};

} // namespace quillory
