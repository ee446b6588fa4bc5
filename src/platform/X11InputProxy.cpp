#include "platform/X11InputProxy.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#include <cmath>
#include <vector>

namespace quillory {

namespace {
Display* display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

short scaled(int value, qreal ratio) {
    return static_cast<short>(std::lround(value * ratio));
}
} // namespace

X11InputProxy::X11InputProxy(Handler handler)
    : handler_(std::move(handler)) {}

X11InputProxy::~X11InputProxy() {
    if (window_) {
        if (Display* dpy = display()) {
            XDestroyWindow(dpy, window_);
            XFlush(dpy);
        }
        if (auto* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }
}

bool X11InputProxy::ensureWindow() {
    if (window_)
        return true;
    Display* dpy = display();
    if (!dpy)
        return false;
    XSetWindowAttributes attributes{};
    // Left alone by the window manager, so it can lie above every managed window.
    attributes.override_redirect = True;
    attributes.event_mask = EnterWindowMask | LeaveWindowMask | ButtonPressMask | ButtonReleaseMask;
    window_ = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    // Its events arrive on Qt's own connection, which knows nothing of this window.
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

void X11InputProxy::cover(const QRect& frame, const QRegion& region, qreal devicePixelRatio) {
    if (region.isEmpty() || frame.isEmpty()) {
        if (shown_) {
            shown_ = false;
            if (Display* dpy = display()) {
                XUnmapWindow(dpy, window_);
                XFlush(dpy);
            }
        }
        return;
    }
    if (!ensureWindow())
        return;
    Display* dpy = display();
    ratio_ = devicePixelRatio;
    XMoveResizeWindow(dpy, window_, scaled(frame.x(), ratio_), scaled(frame.y(), ratio_),
                      static_cast<unsigned>(scaled(frame.width(), ratio_)),
                      static_cast<unsigned>(scaled(frame.height(), ratio_)));
    std::vector<XRectangle> rects;
    for (const QRect& r : region) {
        rects.push_back({scaled(r.x(), ratio_), scaled(r.y(), ratio_),
                         static_cast<unsigned short>(scaled(r.width(), ratio_)),
                         static_cast<unsigned short>(scaled(r.height(), ratio_))});
    }
    XShapeCombineRectangles(dpy, window_, ShapeInput, 0, 0, rects.data(),
                            static_cast<int>(rects.size()), ShapeSet, Unsorted);
    if (!shown_) {
        // Raised each time it comes back, above whatever was raised meanwhile.
        XMapRaised(dpy, window_);
        shown_ = true;
    }
    XFlush(dpy);
}

bool X11InputProxy::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!window_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto toPoint = [this](int x, int y) {
        return QPoint(static_cast<int>(std::lround(x / ratio_)),
                      static_cast<int>(std::lround(y / ratio_)));
    };
    const auto toButton = [](xcb_button_t button) {
        switch (button) {
        case 1:
            return Qt::LeftButton;
        case 2:
            return Qt::MiddleButton;
        case 3:
            return Qt::RightButton;
        default:
            return Qt::NoButton;
        }
    };
    switch (event->response_type & ~0x80) {
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
        const auto* crossing = reinterpret_cast<const xcb_enter_notify_event_t*>(event);
        if (crossing->event != window_)
            return false;
        const bool enter = (event->response_type & ~0x80) == XCB_ENTER_NOTIFY;
        handler_({enter ? Event::Kind::Enter : Event::Kind::Leave,
                  toPoint(crossing->event_x, crossing->event_y)});
        return true;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(event);
        if (button->event != window_)
            return false;
        const bool press = (event->response_type & ~0x80) == XCB_BUTTON_PRESS;
        handler_({press ? Event::Kind::Press : Event::Kind::Release,
                  toPoint(button->event_x, button->event_y), toButton(button->detail)});
        return true;
    }
    default:
        return false;
    }
}

} // namespace quillory
