/*
 * Creates key monitors: a QtLocalKeyMonitor for each local handler, and, for global handlers, one
 * X11KeyObserver that is made on first use and kept for the provider's lifetime. system() returns
 * the provider installed through setSystem, or else a function-local static one.
 */
#include "platform/SystemKeyEventMonitorProvider.h"

#include "platform/QtLocalKeyMonitor.h"
#include "platform/X11KeyObserver.h"

#include <atomic>

namespace quillory {

SystemKeyEventMonitorProvider::SystemKeyEventMonitorProvider() = default;
SystemKeyEventMonitorProvider::~SystemKeyEventMonitorProvider() = default;

std::unique_ptr<EventMonitorToken>
SystemKeyEventMonitorProvider::addLocalKeyDownMonitor(LocalHandler handler) {
    return std::make_unique<QtLocalKeyMonitor>(std::move(handler));
}

std::unique_ptr<EventMonitorToken>
SystemKeyEventMonitorProvider::addGlobalKeyDownMonitor(GlobalHandler handler) {
    // Built on the first global monitor; every later global monitor registers with this same
    // observer.
    if (!observer_)
        observer_ = std::make_unique<X11KeyObserver>();
    return observer_->addMonitor(std::move(handler));
}

namespace {
// Null selects the built-in static provider, so setSystem(nullptr) returns to it.
std::atomic<KeyEventMonitorProvider*> installed{nullptr};
}

KeyEventMonitorProvider& KeyEventMonitorProvider::system() {
    if (auto* provider = installed.load())
        return *provider;
    static SystemKeyEventMonitorProvider provider;
    return provider;
}

void KeyEventMonitorProvider::setSystem(KeyEventMonitorProvider* provider) {
    installed.store(provider);
}

} // namespace quillory
