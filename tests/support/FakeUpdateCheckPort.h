#pragma once

#include "ports/UpdateCheckPort.h"

#include <functional>

namespace quillory::test {

// An update manager for page tests: the test sets the state and counts the checks.
class FakeUpdateCheckPort : public UpdateCheckPort {
public:
    UpdateCheckState current{false, true, QStringLiteral("2.3.4"), std::nullopt, {}, true};
    int checks = 0;

    UpdateCheckState state() const override { return current; }
    void checkForUpdates() override { ++checks; }
    void set(const std::function<void(UpdateCheckState&)>& edit) {
        edit(current);
        emit stateChanged();
    }
};

} // namespace quillory::test
