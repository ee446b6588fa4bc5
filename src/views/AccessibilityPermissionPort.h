#pragma once

namespace quillory {

// The accessibility permission as the general page reaches it: whether text can be inserted into
// other applications, and the way to the place where that is granted.
class AccessibilityPermissionPort {
public:
    virtual ~AccessibilityPermissionPort() = default;
    // Read afresh on every call.
    virtual bool isAccessibilityGranted() = 0;
    virtual void openAccessibilityPreferences() = 0;
};

} // namespace quillory
