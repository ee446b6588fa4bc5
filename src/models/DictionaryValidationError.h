#pragma once

#include <QString>

#include <exception>
#include <string>

namespace quillory {

// Why a dictionary word was refused; the message is shown under the word's input.
class DictionaryValidationError : public std::exception {
public:
    enum class Kind { Empty, Duplicate, TooLong, MaxReached };

    explicit DictionaryValidationError(Kind kind);

    Kind kind() const { return kind_; }
    QString errorDescription() const;
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const DictionaryValidationError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
    std::string what_;
};

} // namespace quillory
