/*
 * Finds the name of the application in the active window by asking the X server over xcb, on a
 * connection opened for each call and closed when the call returns. It reads _NET_ACTIVE_WINDOW
 * from the root window, then prefers the class part of that window's WM_CLASS and falls back to
 * its UTF-8 _NET_WM_NAME title. A failed step or an empty name gives no result.
 */
#include "platform/X11ActiveWindowInfo.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillory {

namespace {

// xcb reports a failed request (a window that vanished meanwhile) in its reply, so unlike Xlib
// nothing here touches a process-wide error handler.
struct Connection {
    explicit Connection()
        : c(xcb_connect(nullptr, &screen)) {}
    ~Connection() { xcb_disconnect(c); }
    bool ok() const { return c && !xcb_connection_has_error(c); }
    xcb_window_t root() const {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen && it.rem; ++i)
            xcb_screen_next(&it);
        return it.data ? it.data->root : XCB_NONE;
    }
    xcb_connection_t* c;
    int screen = 0;
};

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// xcb replies are malloc'd and owned by the caller, so they are released with std::free when the
// pointer goes.
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type) {
    if (name == XCB_ATOM_NONE)
        return nullptr;
    return Reply<xcb_get_property_reply_t>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr));
}

} // namespace

std::optional<QString> X11ActiveWindowInfo::frontmostApplicationName() const {
    Connection x;
    if (!x.ok())
        return std::nullopt;
    auto active = property(x.c, x.root(), atom(x.c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // Four bytes are one window id, the least a format-32 value must hold to be read below.
    if (!active || active->format != 32 || xcb_get_property_value_length(active.get()) < 4)
        return std::nullopt;
    const xcb_window_t window = *static_cast<xcb_window_t*>(xcb_get_property_value(active.get()));
    if (window == XCB_NONE)
        return std::nullopt;

    // WM_CLASS holds "instance\0class\0"; the class names the application.
    if (auto cls = property(x.c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        cls && cls->format == 8) {
        const char* data = static_cast<const char*>(xcb_get_property_value(cls.get()));
        const int length = xcb_get_property_value_length(cls.get());
        const char* end = data + length;
        const char* second = static_cast<const char*>(std::memchr(data, '\0', length));
        // Example: "xterm\0XTerm\0" has its first NUL at offset 5, so the class starts at 6 and
        // stops at the NUL at 11, giving "XTerm"; with no second NUL the class runs to the end.
        if (second && second + 1 < end) {
            const char* start = second + 1;
            const char* stop = static_cast<const char*>(std::memchr(start, '\0', end - start));
            const QString name =
                QString::fromLocal8Bit(start, static_cast<qsizetype>((stop ? stop : end) - start));
            if (!name.isEmpty())
                return name;
        }
    }
    if (auto title = property(x.c, window, atom(x.c, "_NET_WM_NAME"), atom(x.c, "UTF8_STRING"));
        title && title->format == 8) {
        const QString name =
            QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(title.get())),
                              xcb_get_property_value_length(title.get()));
        if (!name.isEmpty())
            return name;
    }
    return std::nullopt;
}

} // namespace quillory
