#pragma once

#include "platform/EventMonitorToken.h"
#include "platform/KeyDownEvent.h"

#include <functional>
#include <memory>

namespace quillory {

// Watches key presses. Handlers run on the main thread; tokens are used there too.
class KeyEventMonitorProvider {
public:
    // Returns true to swallow the event.
    using LocalHandler = std::function<bool(const KeyDownEvent&)>;
    using GlobalHandler = std::function<void(const KeyDownEvent&)>;

    virtual ~KeyEventMonitorProvider() = default;

    // Presses sent to the program's own windows, before they reach the window; a handler that
    // returns true keeps the press from it.
    virtual std::unique_ptr<EventMonitorToken> addLocalKeyDownMonitor(LocalHandler handler) = 0;
    // Presses sent to other applications; the handler only observes, the press reaches the
    // application all the same.
    virtual std::unique_ptr<EventMonitorToken> addGlobalKeyDownMonitor(GlobalHandler handler) = 0;

    // The program's provider (Qt for its own windows, XInput2 for the others); tests may install
    // another.
    static KeyEventMonitorProvider& system();
    // Installs `provider` (not owned) as system(); nullptr restores the real one.
    static void setSystem(KeyEventMonitorProvider* provider);
};

} // namespace quillory
