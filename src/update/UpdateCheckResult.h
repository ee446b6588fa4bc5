#pragma once

#include "update/AppcastItem.h"

#include <QString>

#include <optional>

namespace quillory {

// What one check of the update feed found.
struct UpdateCheckResult {
    enum class Kind { UpToDate, UpdateAvailable, Failed };
    Kind kind = Kind::Failed;
    QString currentVersion;
    std::optional<AppcastItem> newest; // UpdateAvailable: the newer release
    QString error;                     // Failed: why

    // The text the user is shown.
    QString message() const;
};

} // namespace quillory
