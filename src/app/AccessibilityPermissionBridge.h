#pragma once

#include "ports/AccessibilityPermissionPort.h"

namespace quillory {

class PermissionAuthority;

// The accessibility state straight from the desktop's permission authority. The answer needs a
// connection to the display, so it is found on a worker thread; only the accessibility state is
// read (not the microphone's, which would wait for the sound server).
class AccessibilityPermissionBridge : public AccessibilityPermissionPort {
public:
    // Without an authority, the system's.
    explicit AccessibilityPermissionBridge(PermissionAuthority* authority = nullptr);

    void checkAccessibility(std::function<void(bool granted)> done) override;
    bool canOpenAccessibilityPreferences() const override;
    void openAccessibilityPreferences() override;

private:
    PermissionAuthority& authority_;
};

} // namespace quillory
