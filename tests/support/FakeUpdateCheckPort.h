#pragma once

#include "ports/UpdateCheckPort.h"

namespace quillory::test {

// An update manager for page tests: the test sets the state and counts the checks.
class FakeUpdateCheckPort : public UpdateCheckPort {
public:
    UpdateCheckState current{false, true, QStringLiteral("2.3.4"), std::nullopt, {}, true};
    int checks = 0;

    UpdateCheckState state() const override { return current; }
    Subscription subscribe(std::function<void()> onChange) override {
        changed_ = std::move(onChange);
        return Subscription([this] { changed_ = nullptr; });
    }
    void checkForUpdates() override { ++checks; }
    void set(const std::function<void(UpdateCheckState&)>& edit) {
        edit(current);
        if (changed_)
            changed_();
    }

private:
    std::function<void()> changed_;
};

} // namespace quillory::test
