#pragma once

#include <map>
#include <optional>

// Xlib types, declared here so that users of this header need not include Xlib (whose macros
// clash with Qt).
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace quillory {

// Tells when the client of a window has handled every event sent to it so far, through the ping
// that window managers use to find clients that hang (_NET_WM_PING): a client that takes part
// answers on the root window when it handles the ping, and it handles its events in order, so
// every key sent to it before has then been read, with the keyboard map it had then. Most
// toolkits answer (Qt, GTK, the browsers); Tk and plain Xlib and Xt clients (xterm) do not, and
// nothing else tells when they have read a key.
//
// Inside the connection's run() or its event handler; the root window's structure and
// substructure events must be selected for the answers to arrive (toolkits answer with either).
class X11ReadReceipts {
public:
    // The question sent to a window, or none when its client cannot be asked.
    using Token = unsigned long;

    void start(Display* display);

    // Asks the client of `topLevel` (a child of the root window: a window manager's frame or the
    // client's own window) to answer once it has handled what was sent to it before. None when
    // it takes no part: no window of it lists the ping among its protocols, or it is gone.
    std::optional<Token> ask(Display* display, unsigned long topLevel);

    // The question an event answers, if it is an answer to one of ours.
    std::optional<Token> answerIn(const XEvent& event) const;

    // Forgets what is known of a top-level window (it may have been destroyed and its number
    // reused).
    void forget(unsigned long topLevel) { clients_.erase(topLevel); }

private:
    // The client's own window within `topLevel`: the one the window manager marked with WM_STATE.
    unsigned long clientWindow(Display* display, unsigned long topLevel);
    bool takesPart(Display* display, unsigned long window);

    unsigned long protocols_ = 0;
    unsigned long ping_ = 0;
    unsigned long wmState_ = 0;
    Token next_ = 1;
    // Top-level window to its client's window, 0 for one that takes no part.
    std::map<unsigned long, unsigned long> clients_;
};

} // namespace quillory
