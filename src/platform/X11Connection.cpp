#include "platform/X11Connection.h"

#include "platform/X11ConnectionLoss.h"
#include "platform/X11ProtocolErrors.h"

#include <X11/Xlib.h>

#include <utility>

namespace quillory {

X11Connection::~X11Connection() {
    if (!display_)
        return;
    X11ProtocolErrors::unroute(display_);
    X11ConnectionLoss::close(display_);
}

bool X11Connection::open() {
    if (display_)
        return true;
    // No XInitThreads: every connection of ours is used by one thread at a time.
    display_ = XOpenDisplay(nullptr);
    if (!display_)
        return false;
    X11ConnectionLoss::watch(display_);
    // The error comes on the thread whose request failed: the owner's, the one that syncs.
    X11ProtocolErrors::route(display_, [this](const X11ProtocolErrors::Error&) { ++errors_; });
    return true;
}

bool X11Connection::sync() {
    if (!display_)
        return false;
    XSync(display_, False);
    return std::exchange(errors_, 0) == 0 && !X11ConnectionLoss::isLost(display_);
}

} // namespace quillory
