#pragma once

#include <functional>

namespace quillory {

// One system-wide shortcut, registered for as long as this object lives. The handlers run on the
// main thread: the key-down handler once per press of the combination, the key-up handler once per
// release, whatever application has the focus.
class HotkeyRegistration {
public:
    using Handler = std::function<void()>;

    virtual ~HotkeyRegistration() = default;

    virtual void setKeyDownHandler(Handler handler) = 0;
    virtual void setKeyUpHandler(Handler handler) = 0;
    // Called once per press as well, but at once, on the thread that notices it (not the main
    // thread), before the key-down handler is on its way: for work that must not wait for the
    // main thread's turn. It must be quick and safe on any thread.
    virtual void setPressHandler(Handler handler) = 0;
    // Called on the main thread when isActive(), isRefused() or isKeyMissing() changed after the
    // registration was made (another registration of ours let the combination go, the shortcuts
    // were resumed, the keyboard layout was switched).
    virtual void setStateHandler(Handler handler) = 0;
    // True while the combination is actually held by us: false when the system refused it, while
    // all shortcuts are suspended, and while another registration of ours holds the combination
    // (this one takes it over when that one goes).
    virtual bool isActive() const = 0;
    // True when the system refused the combination at the last attempt: another program holds it,
    // or the key is not on the keyboard.
    virtual bool isRefused() const = 0;
    // True when the refusal is because no key of the current keyboard layout carries the key.
    virtual bool isKeyMissing() const = 0;
};

} // namespace quillory
