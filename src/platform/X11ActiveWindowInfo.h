#pragma once

#include "platform/ActiveWindowInfo.h"

namespace quillory {

// Reads _NET_ACTIVE_WINDOW from the root window on a short-lived connection of its own, so it
// can be asked from any thread without touching Qt's connection.
class X11ActiveWindowInfo : public ActiveWindowInfo {
public:
    std::optional<QString> frontmostApplicationName() const override;
};

} // namespace quillory
