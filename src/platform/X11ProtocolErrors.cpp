#include "platform/X11ProtocolErrors.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>
#include <utility>

namespace quillory {

namespace {

// Never destroyed: connections owned by other statics may close after static destruction began.
struct Routes {
    std::mutex mutex;
    std::map<Display*, X11ProtocolErrors::Receiver> receivers;
    bool installed = false;
    XErrorHandler before = nullptr;
};

Routes& routes() {
    static auto* instance = new Routes;
    return *instance;
}

int receive(Display* display, XErrorEvent* event) {
    Routes& r = routes();
    XErrorHandler before = nullptr;
    {
        std::lock_guard lock(r.mutex);
        const auto it = r.receivers.find(display);
        if (it != r.receivers.end()) {
            it->second({event->serial, event->error_code, event->request_code});
            return 0;
        }
        before = r.before;
    }
    return before ? before(display, event) : 0;
}

} // namespace

void X11ProtocolErrors::route(Display* display, Receiver receiver) {
    if (!display)
        return;
    Routes& r = routes();
    std::lock_guard lock(r.mutex);
    r.receivers[display] = std::move(receiver);
    // Put in place once: Qt installs its handler when it connects, which is earlier. Putting ours
    // in front again of a handler installed later would take that one as the handler before
    // ours while it may hand on to ours: a loop.
    if (!r.installed) {
        r.installed = true;
        r.before = XSetErrorHandler(&receive);
    }
}

void X11ProtocolErrors::unroute(Display* display) {
    Routes& r = routes();
    std::lock_guard lock(r.mutex);
    r.receivers.erase(display);
}

} // namespace quillory
