#pragma once

#include "common/TrackedWindow.h"

#include <QQuickWindow>

#include <functional>
#include <map>

namespace quillory {

// The pill's borderless window: transparent, above other windows, on every workspace, never
// taking the keyboard focus (a click on it must leave the focus, and so the paste target, where
// it was). It is followed by the position tracker through its moves.
class FloatingPillWindow : public QQuickWindow, public TrackedWindow {
    Q_OBJECT

public:
    explicit FloatingPillWindow(const QRect& frame);

    QRectF frame() const override { return QRectF(geometry()); }
    Subscription observeMoves(std::function<void()> moved) override;

signals:
    // The window became visible on screen (after each mapping).
    void exposed();

protected:
    void exposeEvent(QExposeEvent* event) override;

private:
    void setupWindow();
    void notifyMoved();

    bool stickyRequested_ = false;
    QPoint lastNotifiedPosition_;
    int nextObserver_ = 0;
    std::shared_ptr<std::map<int, std::function<void()>>> observers_;
};

} // namespace quillory
