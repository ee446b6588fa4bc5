/*
 * Sets window traits that Qt does not expose, through Qt's own X11 connection, which is taken from
 * its X11 native interface; each call returns early when that connection is absent. State changes
 * on a mapped window go to the window manager as EWMH client messages sent to the root window. The
 * input area is set through the SHAPE extension, and compositing is detected by who owns the
 * compositing manager's selection. Each call flushes, so its requests go out without waiting for a
 * later flush.
 */
#include "platform/X11WindowTraits.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <initializer_list>
#include <iterator>
#include <vector>

namespace quillory {

namespace {
Display* display() {
    // Before the application exists, or off X11, no display is found, and every public call
    // becomes a no-op.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// An EWMH request about `window` to the window manager, with up to five data words.
void askWindowManager(Display* dpy, Window window, const char* messageType,
                      std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, messageType, False);
    event.xclient.format = 32;
    int i = 0;
    for (const long word : data)
        event.xclient.data.l[i++] = word;
    // EWMH requests go to the root window with the substructure masks, so the window manager,
    // which selects substructure redirect there, receives them.
    XSendEvent(dpy, DefaultRootWindow(dpy), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// In EWMH, source indication 1 marks the request as coming from a normal application.
constexpr long kFromApplication = 1;

} // namespace

bool X11WindowTraits::isAvailable() {
    return display() != nullptr;
}

void X11WindowTraits::makeSticky(QWindow& window) {
    Display* dpy = display();
    if (!dpy || !window.handle())
        return;
    const Window id = static_cast<Window>(window.winId());
    const long sticky = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_STICKY", False));
    askWindowManager(dpy, id, "_NET_WM_STATE", {1 /* add */, sticky, 0, kFromApplication});
    // Window managers without the sticky state (openbox) honour the "all desktops" number.
    askWindowManager(dpy, id, "_NET_WM_DESKTOP", {0xFFFFFFFF, kFromApplication});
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
    // Both atoms travel in one message, with action 1 to add them or 0 to remove them.
    if (window.isVisible()) {
        // A mapped window's state belongs to the window manager: ask it.
        askWindowManager(dpy, id, "_NET_WM_STATE",
                         {skip ? 1 : 0 /* add or remove */, static_cast<long>(skipAtoms[0]),
                          static_cast<long>(skipAtoms[1]), kFromApplication});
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
    // Up to 64 atoms of the current state are read, and every atom except the two skip atoms is
    // kept: for example, [ABOVE, SKIP_TASKBAR] with skip false is written back as [ABOVE].
    if (XGetWindowProperty(dpy, id, state, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &remaining, &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            // Xlib returns format-32 property data as an array of longs, whatever the server's
            // word size.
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
    // Replace mode writes the whole list, so an empty list leaves an empty state property.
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
        // Qt's coordinates are scaled to device pixels and truncated by the casts: at a ratio of
        // 2, the rect (10, 5, 30, 20) becomes (20, 10, 60, 40).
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
    // The selection name ends in the screen number, for example _NET_WM_CM_S0 for screen 0; a
    // compositing manager owns that selection while it runs.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, XInternAtom(dpy, name.constData(), False)) != None;
}

} // namespace quillory
