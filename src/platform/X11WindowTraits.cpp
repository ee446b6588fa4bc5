#include "platform/X11WindowTraits.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <iterator>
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

void X11WindowTraits::setSkipTaskbar(QWindow& window, bool skip) {
    Display* dpy = display();
    if (!dpy)
        return;
    const Window id = static_cast<Window>(window.winId());
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom skipAtoms[] = {XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False),
                              XInternAtom(dpy, "_NET_WM_STATE_SKIP_PAGER", False)};
    if (window.isVisible()) {
        // A mapped window's state belongs to the window manager: ask it.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = skip ? 1 : 0; // add or remove
        event.xclient.data.l[1] = static_cast<long>(skipAtoms[0]);
        event.xclient.data.l[2] = static_cast<long>(skipAtoms[1]);
        event.xclient.data.l[3] = 1; // from an application
        XSendEvent(dpy, DefaultRootWindow(dpy), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(dpy);
        return;
    }
    // Before mapping the client writes the initial state itself; Qt keeps states it does not
    // manage when it maps the window.
    std::vector<Atom> atoms;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, id, state, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &remaining, &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            const auto* existing = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                if (existing[i] != skipAtoms[0] && existing[i] != skipAtoms[1])
                    atoms.push_back(static_cast<Atom>(existing[i]));
            }
        }
        XFree(data);
    }
    if (skip)
        atoms.insert(atoms.end(), std::begin(skipAtoms), std::end(skipAtoms));
    XChangeProperty(dpy, id, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
    XFlush(dpy);
}

void X11WindowTraits::setInputRegion(QWindow& window, const QRegion& region) {
    Display* dpy = display();
    if (!dpy || !window.handle())
        return;
    const Window id = static_cast<Window>(window.winId());
    const qreal ratio = window.devicePixelRatio();
    std::vector<XRectangle> rects;
    for (const QRect& r : region) {
        rects.push_back({static_cast<short>(r.x() * ratio), static_cast<short>(r.y() * ratio),
                         static_cast<unsigned short>(r.width() * ratio),
                         static_cast<unsigned short>(r.height() * ratio)});
    }
    // An empty list leaves no input anywhere, as an empty region says.
    XShapeCombineRectangles(dpy, id, ShapeInput, 0, 0, rects.data(), static_cast<int>(rects.size()),
                            ShapeSet, Unsorted);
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
