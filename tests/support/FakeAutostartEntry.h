#pragma once

#include "platform/AutostartEntry.h"

#include <vector>

namespace quillory {

// Remembers the state and every request instead of touching the session.
class FakeAutostartEntry : public AutostartEntry {
public:
    bool enabled = false;
    bool succeeds = true;
    std::vector<bool> requests;

    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool value) override {
        requests.push_back(value);
        if (succeeds)
            enabled = value;
        return succeeds;
    }
};

} // namespace quillory
