#include "platform/X11FocusedWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillory {

namespace {

// The window manager's idea of the active window, for when the focus is on the root.
Window activeWindow(Display* display) {
    const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    Window window = None;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &remaining, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return window;
}

} // namespace

FocusedWindow::Info X11FocusedWindow::current() {
    std::lock_guard lock(mutex_);
    Info info;
    if (!connection_.open())
        return info;
    Display* display = connection_.display();
    const Window root = DefaultRootWindow(display);
    Window window = None;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    if (window == None || window == PointerRoot || window == root)
        window = activeWindow(display);

    // The focus may sit on a child of the client window; WM_CLASS is on the client itself, and a
    // reparenting window manager's frame above it has none.
    for (int depth = 0; window != None && window != root && depth < 32; ++depth) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(display, window, &hint)) {
            info.instanceName = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
            info.className = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
            break;
        }
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        window = parent;
    }
    connection_.sync(); // drops errors of a window that vanished meanwhile
    return info;
}

} // namespace quillory
