#pragma once

#include "views/AccessibilityPermissionPort.h"

namespace quillory {

// The accessibility state of a permission manager made for each question, as the general page
// makes its own.
class AccessibilityPermissionBridge : public AccessibilityPermissionPort {
public:
    bool isAccessibilityGranted() override;
    void openAccessibilityPreferences() override;
};

} // namespace quillory
