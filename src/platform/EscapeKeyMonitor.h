#pragma once

#include "platform/EventMonitorToken.h"
#include "platform/KeyEventMonitorProvider.h"

#include <functional>
#include <memory>

namespace quillory {

// Lets the user cancel a recording with Escape, whichever application is in front. In the
// program's own windows the press is swallowed; in other applications it is only observed.
// Each physical press calls the handler once (auto-repeats do not). Main thread only.
class EscapeKeyMonitor {
public:
    static constexpr std::uint32_t escapeKeyCode = 53;

    explicit EscapeKeyMonitor(
        KeyEventMonitorProvider& provider = KeyEventMonitorProvider::system());
    ~EscapeKeyMonitor();
    EscapeKeyMonitor(const EscapeKeyMonitor&) = delete;
    EscapeKeyMonitor& operator=(const EscapeKeyMonitor&) = delete;

    // Replaces the monitors and the handler of an earlier start.
    void start(std::function<void()> handler);
    // Safe when not started.
    void stop();
    bool isMonitoring() const { return localMonitor_ || globalMonitor_; }

private:
    void escapePressed();

    KeyEventMonitorProvider& provider_;
    std::unique_ptr<EventMonitorToken> localMonitor_;
    std::unique_ptr<EventMonitorToken> globalMonitor_;
    std::function<void()> onEscapePressed_;
    std::shared_ptr<EscapeKeyMonitor*> self_;
};

} // namespace quillory
