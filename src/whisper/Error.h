#pragma once

#include <stdexcept>
#include <string>

namespace whisper {

// Every failure of the engine (a damaged model file, unreadable audio, a failed download) is
// reported as this exception; what() is a description fit to show the user.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message)
        : std::runtime_error(message) {}
};

} // namespace whisper
