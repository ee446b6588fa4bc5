#pragma once

#include <QString>

namespace quillory {

// An error reported by a platform layer (the sound server, the speech decoder), identified by its
// domain and code, with a localized description that is shown and logged as is.
struct SystemError {
    QString domain;
    int code = 0;
    QString localizedDescription;

    bool is(const QString& otherDomain, int otherCode) const {
        return domain == otherDomain && code == otherCode;
    }
    bool operator==(const SystemError&) const = default;
};

} // namespace quillory
