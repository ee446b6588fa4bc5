#pragma once

#include "views/AccessibilityPermissionPort.h"

namespace quillory::test {

// The accessibility state for page tests, with the reads and the opening requests counted.
class FakeAccessibilityPermissionPort : public AccessibilityPermissionPort {
public:
    bool granted = false;
    int reads = 0;
    int opens = 0;

    bool isAccessibilityGranted() override {
        ++reads;
        return granted;
    }
    void openAccessibilityPreferences() override { ++opens; }
};

} // namespace quillory::test
