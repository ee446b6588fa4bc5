#pragma once

#include "platform/KeyEventMonitorProvider.h"

#include <memory>

namespace quillory {

class X11KeyObserver;

// The program's key monitors: a Qt event filter for its own windows, XInput2 raw events for the
// other applications (the X connection is opened on the first global monitor).
class SystemKeyEventMonitorProvider : public KeyEventMonitorProvider {
public:
    SystemKeyEventMonitorProvider();
    ~SystemKeyEventMonitorProvider() override;

    std::unique_ptr<EventMonitorToken> addLocalKeyDownMonitor(LocalHandler handler) override;
    std::unique_ptr<EventMonitorToken> addGlobalKeyDownMonitor(GlobalHandler handler) override;

private:
    std::unique_ptr<X11KeyObserver> observer_;
};

} // namespace quillory
