#pragma once

#include "platform/GlobalHotkeyProvider.h"

#include <memory>

namespace quillory {

// Global shortcuts on X11: each combination is grabbed on the root window (on every keycode that
// carries its key, once per state of CapsLock and NumLock) through a connection and thread of our
// own.
//
// The press of a grabbed combination makes the server hand us the whole keyboard until that key
// is released, and we keep it so. A held key auto-repeats with whatever modifiers are still down:
// once the user lets go of Ctrl of Ctrl+Alt+Space, the repeats are Alt+Space (the window menu of
// most window managers), once Alt is up they are Ctrl+Space (the input method's switch). While the
// keyboard is ours, none of them, nor the release, reaches another client, in any release order;
// the server gives the keyboard back by itself at the release, and also when our connection ends,
// so a crash leaves nothing behind. Keys the program synthesises meanwhile would come to us as
// well, so text input waits until no client holds the keyboard (KeySynthesizer).
//
// A grab also steps aside while the program synthesises its key (SynthesizedKeys), so that our
// own paste chord or typed text never fires one of our shortcuts. Two registrations of ours for
// one combination share no grab: the later one waits and takes the combination over when the
// earlier one goes, so that shortcuts trading combinations find each other's grabs free.
//
// The grabs follow the keyboard map: after a switch of layout each shortcut's key is found again
// as at a start, and its grab moves there (see Core::followKeymap).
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

    // Whether a shortcut of ours is being held, so that the keyboard's events come to us rather
    // than to the focused window (the program's own windows included). Any thread.
    static bool isHoldingKeyboard();

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace quillory
