#pragma once

#include "ports/AccessibilityPermissionPort.h"

#include <vector>

namespace quillory::test {

// The accessibility state for page tests. A check waits until the test answers it, as the real
// one answers later from a worker; the checks and the opening requests are counted.
class FakeAccessibilityPermissionPort : public AccessibilityPermissionPort {
public:
    bool granted = false;
    bool canOpen = true;
    int checks = 0;
    int opens = 0;

    void checkAccessibility(std::function<void(bool)> done) override {
        ++checks;
        pending_.push_back(std::move(done));
    }
    bool canOpenAccessibilityPreferences() const override { return canOpen; }
    void openAccessibilityPreferences() override { ++opens; }

    // Answers every waiting check with `granted`; returns how many there were.
    int answer() {
        auto pending = std::move(pending_);
        pending_.clear();
        for (auto& done : pending)
            done(granted);
        return static_cast<int>(pending.size());
    }

private:
    std::vector<std::function<void(bool)>> pending_;
};

} // namespace quillory::test
