/*
 * Answers the settings pages' accessibility questions through a permission authority. The trust
 * check runs as a detached background task, and its answer is posted back to the main thread. The
 * preferences queries go straight to the authority, or to a short-lived permission manager.
 */
#include "app/AccessibilityPermissionBridge.h"

#include "common/BackgroundTask.h"
#include "common/MainThread.h"
#include "managers/PermissionManager.h"
#include "platform/PermissionAuthority.h"

namespace quillory {

AccessibilityPermissionBridge::AccessibilityPermissionBridge(PermissionAuthority* authority)
    : authority_(authority ? *authority : PermissionAuthority::system()) {}

void AccessibilityPermissionBridge::checkAccessibility(std::function<void(bool)> done) {
    PermissionAuthority* authority = &authority_;
    // The task captures only the authority's address and the callback, not the bridge.
    BackgroundTask::runDetached([authority, done = std::move(done)] {
        const bool granted = authority->isAccessibilityTrusted();
        MainThread::post([done, granted] { done(granted); });
    });
}

bool AccessibilityPermissionBridge::canOpenAccessibilityPreferences() const {
    return authority_.hasSettingsPanes();
}

void AccessibilityPermissionBridge::openAccessibilityPreferences() {
    PermissionManager manager(authority_);
    manager.openSecurityPreferences(PermissionType::Accessibility);
}

} // namespace quillory
