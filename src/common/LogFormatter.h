#pragma once

#include "common/LogArgument.h"

#include <QString>

#include <span>

namespace quillory {

// Renders the printf-style placeholders the log messages are written with: %s, %d, %ld, %lld,
// %u, %lu, %hu, %@, %f with an optional precision (%.1f), zero-padded widths (%02d), %{bool}d
// (true/false) and %{public}/%{private} qualifiers, and %% for a literal percent sign.
// With `redactPrivate`, private arguments render as "<private>". A placeholder without an
// argument renders as "(null)"; surplus arguments are ignored.
class LogFormatter {
public:
    static QString format(const QString& format, std::span<const LogArgument> arguments,
                          bool redactPrivate);
};

} // namespace quillory
