#pragma once

#include "platform/EventMonitorToken.h"
#include "platform/KeyEventMonitorProvider.h"

#include <QObject>

#include <optional>

class QKeyEvent;

namespace quillory {

// A local key-down monitor: an application-wide event filter that sees each key press once, as it
// arrives at one of the program's windows, before any control does. Lives as long as its token.
class QtLocalKeyMonitor : public QObject, public EventMonitorToken {
public:
    explicit QtLocalKeyMonitor(KeyEventMonitorProvider::LocalHandler handler);
    ~QtLocalKeyMonitor() override;

    // The settings numbering's key code for a Qt key (VirtualKeyCodes); `keypad` for a key of the
    // numeric keypad.
    static std::optional<std::uint32_t> virtualKeyCode(int qtKey, bool keypad = false);
    static KeyDownEvent keyDownEvent(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyEventMonitorProvider::LocalHandler handler_;
};

} // namespace quillory
