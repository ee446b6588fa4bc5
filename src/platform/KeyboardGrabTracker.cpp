#include "platform/KeyboardGrabTracker.h"

namespace quillory {

void KeyboardGrabTracker::follow(unsigned long window, bool seenInTime) {
    if (window == watched_)
        return;
    watched_ = window;
    if (!seenInTime || held_.value_or(true))
        held_.reset();
}

bool KeyboardGrabTracker::apply(const FocusEvent& event) {
    if (event.window != root_ && (event.window != watched_ || watched_ == 0))
        return false;
    switch (event.mode) {
    case Mode::Grab:
        held_ = true;
        return false;
    case Mode::Ungrab:
        held_ = false;
        return false;
    case Mode::WhileGrabbed:
        held_ = true;
        return true;
    case Mode::Normal:
        // Focus changes outside a grab are Normal: none is under way.
        held_ = false;
        return true;
    }
    return false;
}

} // namespace quillory
