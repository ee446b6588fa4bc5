#pragma once

#include "platform/GlobalHotkeyProvider.h"

#include <memory>

namespace quillory {

// Global shortcuts on X11: each combination is grabbed on the root window (on every keycode that
// carries its key, once per state of CapsLock and NumLock) through a connection and thread of our
// own.
//
// While a grabbed key is held the server gives us the whole keyboard, so keys that the program
// synthesises during a push-to-talk would come back to us instead of reaching the focused window.
// The grab is therefore handed back as soon as the press arrives, and the release is observed
// through XInput2 raw events, which reach us without any grab.
//
// A grab also steps aside while the program synthesises its key (SynthesizedKeys), so that our
// own paste chord or typed text never fires one of our shortcuts. Two registrations of ours for
// one combination share no grab: the later one waits and takes the combination over when the
// earlier one goes, so that shortcuts trading combinations find each other's grabs free.
class X11HotkeyProvider : public GlobalHotkeyProvider {
public:
    X11HotkeyProvider();
    ~X11HotkeyProvider() override;

    std::unique_ptr<HotkeyRegistration> registerHotkey(HotkeyKey key,
                                                       std::uint64_t modifiers) override;
    void suspend() override;
    void resume() override;
    bool isSuspended() const override;

    // Whether the X server could be reached; without it every registration is inactive.
    bool isAvailable() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace quillory
