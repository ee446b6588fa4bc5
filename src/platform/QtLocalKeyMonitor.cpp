#include "platform/QtLocalKeyMonitor.h"

#include "platform/QtModifierFlags.h"
#include "platform/VirtualKeyCodes.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QSet>

#include <utility>

namespace quillory {

namespace {

// The releases of presses a monitor swallowed, swallowed as well: a control that never saw the
// press must not see its release either. Outlives the monitors, since the press that ends a
// capture removes its monitor before the key comes up.
class SwallowedReleases : public QObject {
public:
    static SwallowedReleases& instance() {
        static auto* filter = [] {
            auto* created = new SwallowedReleases;
            QCoreApplication::instance()->installEventFilter(created);
            return created;
        }();
        return *filter;
    }
    void add(const QKeyEvent& event) { keys_.insert(identity(event)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyRelease || keys_.isEmpty())
            return false;
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (!keys_.contains(identity(key)))
            return false;
        // An auto-repeat release is followed by another press of the same key.
        if (watched->isWindowType() && !key.isAutoRepeat())
            keys_.remove(identity(key));
        return true;
    }

private:
    static quint64 identity(const QKeyEvent& event) {
        if (event.nativeScanCode() != 0)
            return event.nativeScanCode();
        return (quint64{1} << 32) | static_cast<quint32>(event.key());
    }
    QSet<quint64> keys_;
};

std::optional<std::uint32_t> keyCodeOfScanCode(quint32 scanCode) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return std::nullopt;
    return VirtualKeyCodes::fromX11KeyCode(x11->display(), scanCode);
}

} // namespace

QtLocalKeyMonitor::QtLocalKeyMonitor(KeyEventMonitorProvider::LocalHandler handler)
    : handler_(std::move(handler)) {
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

QtLocalKeyMonitor::~QtLocalKeyMonitor() {
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

std::optional<std::uint32_t> QtLocalKeyMonitor::virtualKeyCode(int qtKey, bool keypad) {
    return VirtualKeyCodes::fromQtKey(qtKey, keypad);
}

KeyDownEvent QtLocalKeyMonitor::keyDownEvent(const QKeyEvent& event) {
    KeyDownEvent keyDown;
    keyDown.isModifierKey = VirtualKeyCodes::isModifierQtKey(event.key());
    if (!keyDown.isModifierKey) {
        // The X keycode names the physical key whatever modifiers changed its symbol; events
        // made without one (synthesised, other platforms) fall back to the Qt key.
        keyDown.keyCode = keyCodeOfScanCode(event.nativeScanCode());
        if (!keyDown.keyCode)
            keyDown.keyCode =
                virtualKeyCode(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
    }
    keyDown.isRepeat = event.isAutoRepeat();
    keyDown.modifiers = QtModifierFlags::fromQt(event.modifiers());
    return keyDown;
}

bool QtLocalKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    // A press reaches its window first and is then passed on to widgets or items, each time
    // through this filter; looking at the window's delivery alone sees every press once, and
    // swallowing it there keeps it from every control.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType() || !handler_)
        return false;
    // A copy: the handler may remove this monitor.
    const auto handler = handler_;
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (!handler(keyDownEvent(key)))
        return false;
    SwallowedReleases::instance().add(key);
    return true;
}

} // namespace quillory
