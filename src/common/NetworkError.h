#pragma once

#include <QString>

#include <exception>
#include <string>

namespace quillory {

// A failed HTTP exchange as the network stack reports it (refused, reset, timed out ...).
class NetworkError : public std::exception {
public:
    explicit NetworkError(QString description, bool timedOut = false);

    const QString& localizedDescription() const { return description_; }
    bool isTimeout() const { return timedOut_; }
    const char* what() const noexcept override { return what_.c_str(); }

    // The description of a request that waited too long.
    static QString timeoutDescription();

private:
    QString description_;
    bool timedOut_;
    std::string what_;
};

} // namespace quillory
