#include "platform/X11ConnectionLoss.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <map>
#include <mutex>

namespace quillory {

namespace {

// Never destroyed: a connection may break or close while static destruction runs. Recursive:
// closing a connection whose server has just gone calls the I/O error handler on the closing
// thread, inside close().
struct Watched {
    std::recursive_mutex mutex;
    std::map<Display*, bool> lost;
    std::function<void()> handler;
    bool installed = false;
    XIOErrorHandler previous = nullptr;
    bool happened = false;
};

Watched& watched() {
    static auto* instance = new Watched;
    return *instance;
}

// Called by Xlib after the I/O error handler; returning lets the thread go on with the connection
// marked broken, where Xlib's default ends the process. Xlib takes the display's user lock before
// the handlers (for the atexit handlers of the exit it expects): it is given back here, or every
// later call on the connection from another thread would wait for it forever.
void carryOn(Display* display, void*) {
    XUnlockDisplay(display);
}

int onIoError(Display* display) {
    Watched& w = watched();
    std::function<void()> notify;
    XIOErrorHandler chained = nullptr;
    {
        std::lock_guard lock(w.mutex);
        const auto it = w.lost.find(display);
        if (it == w.lost.end()) {
            chained = w.previous;
        } else {
            it->second = true;
            if (!w.happened) {
                w.happened = true;
                notify = w.handler;
            }
        }
    }
    if (chained)
        return chained(display);
    if (notify)
        notify();
    return 0;
}

} // namespace

void X11ConnectionLoss::setHandler(std::function<void()> handler) {
    Watched& w = watched();
    std::lock_guard lock(w.mutex);
    w.handler = std::move(handler);
}

void X11ConnectionLoss::watch(Display* display) {
    if (!display)
        return;
    XSetIOErrorExitHandler(display, &carryOn, nullptr);
    Watched& w = watched();
    std::lock_guard lock(w.mutex);
    // Put in place once, before the first watched connection: Qt installs its handler when it
    // connects, which is earlier. Putting ours in front again of a handler installed later would
    // take that one as the handler before ours while it may hand on to ours: a loop.
    if (!w.installed) {
        w.installed = true;
        w.previous = XSetIOErrorHandler(&onIoError);
    }
    w.lost[display] = false;
}

void X11ConnectionLoss::close(Display* display) {
    if (!display)
        return;
    Watched& w = watched();
    // Held across XCloseDisplay: the address is free for another connection once it returns.
    std::lock_guard lock(w.mutex);
    XCloseDisplay(display);
    w.lost.erase(display);
}

bool X11ConnectionLoss::isLost(Display* display) {
    Watched& w = watched();
    std::lock_guard lock(w.mutex);
    const auto it = w.lost.find(display);
    return it != w.lost.end() && it->second;
}

bool X11ConnectionLoss::hasHappened() {
    Watched& w = watched();
    std::lock_guard lock(w.mutex);
    return w.happened;
}

bool X11ConnectionLoss::applicationConnectionBroken() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    return connection && xcb_connection_has_error(connection) != 0;
}

} // namespace quillory
