#pragma once

namespace quillory {

// Whether the program starts with the user's desktop session. Main thread only.
class AutostartEntry {
public:
    virtual ~AutostartEntry() = default;

    virtual bool isEnabled() const = 0;
    // Creates, brings up to date or removes the entry; false (logged) when that failed.
    virtual bool setEnabled(bool enabled) = 0;
};

} // namespace quillory
