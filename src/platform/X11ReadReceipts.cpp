/*
 * Asks the client behind a top-level window to answer a window manager ping, and recognises its
 * answer. start() interns the three atoms that every other method compares against or sends, so it
 * must run first on the same display. ask() searches the top-level's tree once for the client
 * window, remembers the result (0 when the client does not list the ping), and sends that window a
 * ping whose timestamp field carries a token of ours. answerIn() accepts only a ping reply whose
 * token is one that ask() has already handed out.
 */
#include "platform/X11ReadReceipts.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <deque>

namespace quillory {

namespace {

// Our questions' numbers, apart from the server times that window managers send: a manager that
// sees our answer ignores a number it never asked with.
constexpr unsigned long tokenBase = 0x51000000UL;

} // namespace

void X11ReadReceipts::start(Display* display) {
    protocols_ = XInternAtom(display, "WM_PROTOCOLS", False);
    ping_ = XInternAtom(display, "_NET_WM_PING", False);
    wmState_ = XInternAtom(display, "WM_STATE", False);
}

bool X11ReadReceipts::takesPart(Display* display, unsigned long window) {
    Atom* list = nullptr;
    int count = 0;
    // The call fails when the window has no WM_PROTOCOLS property; that counts as not taking part,
    // and there is then no list to free.
    if (!XGetWMProtocols(display, window, &list, &count))
        return false;
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = list[i] == ping_;
    XFree(list);
    return found;
}

unsigned long X11ReadReceipts::clientWindow(Display* display, unsigned long topLevel) {
    // Breadth first, as window managers nest the client a level or two inside their frame.
    std::deque<Window> queue{topLevel};
    // At most 64 windows are examined, however deep or wide the tree is; when the limit is reached
    // or the queue runs dry, the top-level itself is taken as the client.
    for (int visited = 0; !queue.empty() && visited < 64; ++visited) {
        const Window window = queue.front();
        queue.pop_front();
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A length of 0 reads only the property's type, with no data: type None means that
        // WM_STATE is absent on this window.
        if (XGetWindowProperty(display, window, wmState_, 0, 0, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success) {
            if (data)
                XFree(data);
            if (type != None)
                return window;
        }
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned childCount = 0;
        // When the tree query fails, the window's children are skipped and the search goes on with
        // the rest of the queue.
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &childCount))
            continue;
        for (unsigned i = 0; i < childCount; ++i)
            queue.push_back(children[i]);
        if (children)
            XFree(children);
    }
    // No window manager: the top-level window is the client's own.
    return topLevel;
}

std::optional<X11ReadReceipts::Token> X11ReadReceipts::ask(Display* display,
                                                           unsigned long topLevel) {
    auto known = clients_.find(topLevel);
    if (known == clients_.end()) {
        const unsigned long client = clientWindow(display, topLevel);
        // A client that takes no part is stored as 0, so later asks return nothing at once without
        // searching again, until forget() drops the entry.
        known = clients_.emplace(topLevel, takesPart(display, client) ? client : 0UL).first;
    }
    if (known->second == 0)
        return std::nullopt;
    // Tokens count up from tokenBase + 1, since next_ starts at 1: the first ask sends 0x51000001
    // and the second sends 0x51000002.
    const Token token = tokenBase + next_++;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = known->second;
    event.xclient.message_type = protocols_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping_);
    event.xclient.data.l[1] = static_cast<long>(token);
    // The third data word names the client window, as EWMH lays out the ping message.
    event.xclient.data.l[2] = static_cast<long>(known->second);
    // With an empty event mask, XSendEvent delivers the event to the client that created the
    // destination window.
    XSendEvent(display, known->second, False, NoEventMask, &event);
    return token;
}

std::optional<X11ReadReceipts::Token> X11ReadReceipts::answerIn(const XEvent& event) const {
    if (event.type != ClientMessage || event.xclient.message_type != protocols_ ||
        event.xclient.format != 32 || static_cast<unsigned long>(event.xclient.data.l[0]) != ping_)
        return std::nullopt;
    const auto token = static_cast<unsigned long>(event.xclient.data.l[1]);
    // Only tokens that have been issued pass this check: after two asks next_ is 3, so 0x51000001
    // and 0x51000002 are accepted while tokenBase itself and 0x51000003 are refused.
    if (token <= tokenBase || token >= tokenBase + next_)
        return std::nullopt;
    return token;
}

} // namespace quillory
