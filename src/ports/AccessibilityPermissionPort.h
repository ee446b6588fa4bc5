#pragma once

#include <functional>

namespace quillory {

// The accessibility permission as the general page reaches it: whether text can be inserted into
// other applications, and the way to the place where that is granted, where the desktop has one.
class AccessibilityPermissionPort {
public:
    virtual ~AccessibilityPermissionPort() = default;
    // Finds out afresh without holding up the caller; `done` runs later on the main thread.
    virtual void checkAccessibility(std::function<void(bool granted)> done) = 0;
    // Whether the desktop has a settings pane where the permission is granted.
    virtual bool canOpenAccessibilityPreferences() const = 0;
    virtual void openAccessibilityPreferences() = 0;
};

} // namespace quillory
