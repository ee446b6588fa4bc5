#pragma once

// Include after Qt and GoogleTest: Xlib defines macros (None, KeyPress, ...) that clash with them.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <initializer_list>

namespace quillory::test {

// Another X client of the test display: types through XTest, as the user's keyboard would, and
// can hold key grabs or own a window of its own.
class XTestKeyboard {
public:
    XTestKeyboard()
        : display_(XOpenDisplay(nullptr)) {}
    ~XTestKeyboard() {
        if (display_)
            XCloseDisplay(display_);
    }
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    Display* display() const { return display_; }
    KeyCode keycode(KeySym keysym) const { return XKeysymToKeycode(display_, keysym); }

    void press(KeySym keysym) { send(keysym, true); }
    void release(KeySym keysym) { send(keysym, false); }
    void tap(KeySym keysym) {
        press(keysym);
        release(keysym);
    }
    void tap(std::initializer_list<KeySym> keysyms) {
        for (const KeySym keysym : keysyms)
            tap(keysym);
    }
    // A key by its keycode, for keys that share a symbol with another keycode.
    void tapKeycode(KeyCode keycode) {
        sendKeycode(keycode, true);
        sendKeycode(keycode, false);
    }
    void pressKeycode(KeyCode keycode) { sendKeycode(keycode, true); }
    void releaseKeycode(KeyCode keycode) { sendKeycode(keycode, false); }

    // Grabs a combination on the root window for this client; true when the server accepted it.
    bool grab(KeySym keysym, unsigned int modifiers) {
        return grabKeycode(keycode(keysym), modifiers);
    }
    void ungrab(KeySym keysym, unsigned int modifiers) {
        ungrabKeycode(keycode(keysym), modifiers);
    }
    // The same by keycode: a grab stays on its keycode whatever the keyboard map makes of it.
    bool grabKeycode(KeyCode keycode, unsigned int modifiers) {
        lastError_ = 0;
        const XErrorHandler previous = XSetErrorHandler(&XTestKeyboard::recordError);
        XGrabKey(display_, keycode, modifiers, DefaultRootWindow(display_), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(display_, False);
        XSetErrorHandler(previous);
        return lastError_ == 0;
    }
    void ungrabKeycode(KeyCode keycode, unsigned int modifiers) {
        XUngrabKey(display_, keycode, modifiers, DefaultRootWindow(display_));
        XSync(display_, False);
    }

    // Takes the whole keyboard for this client, as an open menu or a screen locker does; true
    // when the server gave it.
    bool grabKeyboard() {
        const int status = XGrabKeyboard(display_, DefaultRootWindow(display_), False,
                                         GrabModeAsync, GrabModeAsync, CurrentTime);
        XSync(display_, False);
        return status == GrabSuccess;
    }
    void ungrabKeyboard() {
        XUngrabKeyboard(display_, CurrentTime);
        XSync(display_, False);
    }

    // The key events this client has received since the last call (through its grabs).
    int takeKeyEvents() {
        XSync(display_, False);
        int count = 0;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress || event.type == KeyRelease)
                ++count;
        }
        return count;
    }

    // The server's auto-repeat: a held key repeats after `delayMs`, then every `intervalMs`.
    void setAutoRepeat(unsigned int delayMs, unsigned int intervalMs) {
        XAutoRepeatOn(display_);
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delayMs, intervalMs);
        XSync(display_, False);
    }

private:
    void send(KeySym keysym, bool down) { sendKeycode(keycode(keysym), down); }
    void sendKeycode(KeyCode keycode, bool down) {
        XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    static int recordError(Display*, XErrorEvent* event) {
        lastError_ = event->error_code;
        return 0;
    }

    Display* display_;
    static inline int lastError_ = 0;
};

} // namespace quillory::test
