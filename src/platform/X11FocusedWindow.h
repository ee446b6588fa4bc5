#pragma once

#include "platform/FocusedWindow.h"
#include "platform/X11Connection.h"

#include <mutex>

namespace quillory {

// Reads the focused top-level window's WM_CLASS on a connection of its own.
class X11FocusedWindow : public FocusedWindow {
public:
    Info current() override;

private:
    std::mutex mutex_;
    X11Connection connection_;
};

} // namespace quillory
