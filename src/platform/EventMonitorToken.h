#pragma once

namespace quillory {

// An installed event monitor; destroying the token removes the monitor.
class EventMonitorToken {
public:
    virtual ~EventMonitorToken() = default;
};

} // namespace quillory
