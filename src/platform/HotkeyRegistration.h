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
    // True while the combination is actually held by us: false when the system refused it (another
    // client owns it, the key is not on the keyboard) and while all shortcuts are suspended.
    virtual bool isActive() const = 0;
};

} // namespace quillory
