#include "platform/X11Connection.h"

#include "platform/X11ConnectionLoss.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace quillory {

namespace {

// Errors are counted per connection; the handler is process-wide, so it is installed once and
// never exits.
std::mutex countsMutex;
struct ErrorCount {
    Display* display;
    unsigned long count;
};
std::vector<ErrorCount>& errorCounts() {
    static std::vector<ErrorCount> counts;
    return counts;
}

// The handler that was installed before ours: errors of connections that are not ours go there,
// so other layers with their own X connections still learn of their failures.
XErrorHandler previousHandler = nullptr;

int recordError(Display* display, XErrorEvent* event) {
    XErrorHandler chained = nullptr;
    {
        std::lock_guard lock(countsMutex);
        for (auto& entry : errorCounts()) {
            if (entry.display == display) {
                ++entry.count;
                return 0;
            }
        }
        chained = previousHandler;
    }
    return chained ? chained(display, event) : 0;
}

unsigned long takeErrors(Display* display) {
    std::lock_guard lock(countsMutex);
    for (auto& entry : errorCounts()) {
        if (entry.display == display) {
            const unsigned long count = entry.count;
            entry.count = 0;
            return count;
        }
    }
    return 0;
}

} // namespace

X11Connection::~X11Connection() {
    if (!display_)
        return;
    {
        std::lock_guard lock(countsMutex);
        auto& counts = errorCounts();
        std::erase_if(counts, [this](const ErrorCount& e) { return e.display == display_; });
    }
    X11ConnectionLoss::close(display_);
}

bool X11Connection::open() {
    if (display_)
        return true;
    static std::once_flag handlerInstalled;
    // No XInitThreads: every connection of ours is used by one thread at a time.
    std::call_once(handlerInstalled, [] {
        const XErrorHandler previous = XSetErrorHandler(recordError);
        std::lock_guard lock(countsMutex);
        previousHandler = previous;
    });
    display_ = XOpenDisplay(nullptr);
    if (!display_)
        return false;
    X11ConnectionLoss::watch(display_);
    std::lock_guard lock(countsMutex);
    errorCounts().push_back({display_, 0});
    return true;
}

bool X11Connection::sync() {
    if (!display_)
        return false;
    XSync(display_, False);
    return takeErrors(display_) == 0 && !X11ConnectionLoss::isLost(display_);
}

} // namespace quillory
