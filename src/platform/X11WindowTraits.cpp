#include "platform/X11WindowTraits.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

namespace quillory {

namespace {
Display* display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}
} // namespace

bool X11WindowTraits::isAvailable() {
    return display() != nullptr;
}

void X11WindowTraits::makeSticky(QWindow& window) {
    Display* dpy = display();
    if (!dpy || !window.handle())
        return;
    const Window id = static_cast<Window>(window.winId());
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_STICKY", False));
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1; // from an application
    XSendEvent(dpy, DefaultRootWindow(dpy), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Window managers without the sticky state (openbox) honour the "all desktops" number.
    XEvent desktop{};
    desktop.xclient.type = ClientMessage;
    desktop.xclient.window = id;
    desktop.xclient.message_type = XInternAtom(dpy, "_NET_WM_DESKTOP", False);
    desktop.xclient.format = 32;
    desktop.xclient.data.l[0] = 0xFFFFFFFF;
    desktop.xclient.data.l[1] = 1; // from an application
    XSendEvent(dpy, DefaultRootWindow(dpy), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &desktop);
    XFlush(dpy);
}

void X11WindowTraits::setInputRegion(QWindow& window, const QRegion& region) {
    Display* dpy = display();
    if (!dpy || !window.handle())
        return;
    const Window id = static_cast<Window>(window.winId());
    const qreal ratio = window.devicePixelRatio();
    if (region.isEmpty()) {
        XShapeCombineMask(dpy, id, ShapeInput, 0, 0, None, ShapeSet);
    } else {
        std::vector<XRectangle> rects;
        for (const QRect& r : region) {
            rects.push_back({static_cast<short>(r.x() * ratio), static_cast<short>(r.y() * ratio),
                             static_cast<unsigned short>(r.width() * ratio),
                             static_cast<unsigned short>(r.height() * ratio)});
        }
        XShapeCombineRectangles(dpy, id, ShapeInput, 0, 0, rects.data(),
                                static_cast<int>(rects.size()), ShapeSet, Unsorted);
    }
    XFlush(dpy);
}

bool X11WindowTraits::isCompositing() {
    Display* dpy = display();
    if (!dpy)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, XInternAtom(dpy, name.constData(), False)) != None;
}

} // namespace quillory
