#pragma once

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <functional>

namespace quillory {

// An invisible input-only X window laid over another window, taking the pointer where that window
// cannot. X lets a window take input only inside its drawn (bounding) shape, so a window cut to
// its visible shapes, as the pill is without a compositor, cannot answer the pointer around them;
// the proxy covers exactly that difference and reports what happens there. It stays above other
// windows and never overlaps the drawn shapes, so it hides nothing. Does nothing off X11.
class X11InputProxy : public QAbstractNativeEventFilter {
public:
    struct Event {
        enum class Kind { Enter, Leave, Press, Release };
        Kind kind;
        // In the covered window's coordinates (device-independent pixels).
        QPoint position;
        Qt::MouseButton button = Qt::NoButton;
    };
    using Handler = std::function<void(const Event&)>;

    explicit X11InputProxy(Handler handler);
    ~X11InputProxy() override;
    X11InputProxy(const X11InputProxy&) = delete;
    X11InputProxy& operator=(const X11InputProxy&) = delete;

    // Covers `frame` (global coordinates) and takes the pointer in `region` (the frame's
    // coordinates); an empty region takes it nowhere and takes the window off the screen.
    void cover(const QRect& frame, const QRegion& region, qreal devicePixelRatio = 1.0);
    bool isShown() const { return shown_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool ensureWindow();

    Handler handler_;
    unsigned long window_ = 0;
    bool shown_ = false;
    qreal ratio_ = 1.0;
};

} // namespace quillory
