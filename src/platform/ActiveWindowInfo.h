#pragma once

#include <QString>

#include <optional>

namespace quillory {

// The window the user is working in, as the window manager reports it.
class ActiveWindowInfo {
public:
    virtual ~ActiveWindowInfo() = default;
    // The name of the application owning the active window: its WM_CLASS class, else its
    // _NET_WM_NAME; none without an active window or a display.
    virtual std::optional<QString> frontmostApplicationName() const = 0;
};

} // namespace quillory
