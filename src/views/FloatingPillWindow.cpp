#include "views/FloatingPillWindow.h"

#include "common/Logger.h"
#include "platform/X11WindowTraits.h"

namespace quillory {

FloatingPillWindow::FloatingPillWindow(const QRect& frame)
    : observers_(std::make_shared<std::map<int, std::function<void()>>>()) {
    setGeometry(frame);
    lastNotifiedPosition_ = frame.topLeft();
    setupWindow();
}

void FloatingPillWindow::setupWindow() {
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
             Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    setColor(Qt::transparent);
    setOpacity(1.0);
    connect(this, &QWindow::xChanged, this, &FloatingPillWindow::notifyMoved);
    connect(this, &QWindow::yChanged, this, &FloatingPillWindow::notifyMoved);
    Logger::ui().debug("FloatingPillWindow: setupWindow完了");
}

// The window manager takes the sticky state only for a window it manages, which an exposed
// window is; asking before the window is mapped would be overwritten by the mapping.
void FloatingPillWindow::exposeEvent(QExposeEvent* event) {
    QQuickWindow::exposeEvent(event);
    if (!isExposed())
        return;
    if (!stickyRequested_) {
        stickyRequested_ = true;
        X11WindowTraits::makeSticky(*this);
    }
    emit exposed();
}

Subscription FloatingPillWindow::observeMoves(std::function<void()> moved) {
    const int id = nextObserver_++;
    (*observers_)[id] = std::move(moved);
    std::weak_ptr<std::map<int, std::function<void()>>> weak = observers_;
    return Subscription([weak, id] {
        if (auto observers = weak.lock())
            observers->erase(id);
    });
}

void FloatingPillWindow::notifyMoved() {
    // x and y change one after the other: one move is told once.
    if (position() == lastNotifiedPosition_)
        return;
    lastNotifiedPosition_ = position();
    const auto observers = *observers_;
    for (const auto& [id, observer] : observers)
        observer();
}

} // namespace quillory
