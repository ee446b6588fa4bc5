#include "app/AccessibilityPermissionBridge.h"

#include "managers/PermissionManager.h"

namespace quillory {

bool AccessibilityPermissionBridge::isAccessibilityGranted() {
    PermissionManager manager;
    return manager.accessibilityStatus.get() == PermissionStatus::Authorized;
}

void AccessibilityPermissionBridge::openAccessibilityPreferences() {
    PermissionManager manager;
    manager.openSecurityPreferences(PermissionType::Accessibility);
}

} // namespace quillory
