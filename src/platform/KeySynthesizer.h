#pragma once

#include <QString>

namespace quillory {

// Synthesises key presses into the window that has the keyboard focus. Implementations may be
// called from one background thread at a time for the key operations; isTrusted() and
// focusTarget() may also be called from the main thread meanwhile. Pauses between keys are the
// caller's business.
class KeySynthesizer {
public:
    // The window keys are meant for: the top-level window that has the focus, as a value to
    // compare. `anywhere` when that cannot be told (the focus follows the pointer): such keys go
    // wherever the focus is.
    using Target = unsigned long;
    static constexpr Target anywhere = 0;

    enum class Chord {
        Paste,         // Control+V
        TerminalPaste, // Control+Shift+V, what terminal emulators paste with
    };

    enum class Result {
        Posted,
        SourceUnavailable, // no connection to the display: nothing can be sent
        KeyUnavailable,    // no key produces it, and none could be made to: nothing was sent
        // Another client took the keyboard just before the key reached the server: the key went to
        // that client, nothing reached the focused window. Send it again once the keyboard is free.
        Intercepted,
        // The keys lent to characters without a key of their own are not free again yet: nothing
        // was sent, try again shortly.
        Busy,
        // A keycode the character needs is lent to another one whose keys the window they went
        // to is still reading (it answers, but has not caught up yet): nothing was sent, try again
        // shortly. However long this lasts, the delivery is alive.
        AwaitingRead,
        // That window has not answered for a long while (it hangs, or is stopped): nothing was
        // sent, and nothing more of the text should be.
        NotRead,
        // A modifier was down (or latched) when the keyboard was looked at right before the key:
        // nothing was sent.
        ModifierDown,
        // The key went out, but the keyboard changed between that look and the key: a modifier
        // pressed, the layout switched or a lock toggled. The key may have given another
        // character, or a shortcut of the target: it must not count as typed.
        Disturbed,
        // The target no longer has the focus: nothing was sent, or the key may have gone to the
        // window the focus moved to just before it.
        FocusMoved,
        // The program's end has begun (TypingStop): nothing was sent.
        Stopped,
        // A key of a real keyboard (the user's typing, not a synthesised one) went to the focused
        // window since the text's first key: the user's characters are among ours. Nothing was
        // sent, or the key sent met it and does not count as typed.
        UserTyped,
    };

    // Who has the keyboard to itself: keys sent now go there instead of to the focused window.
    enum class KeyboardHolder {
        Nobody,
        // A shortcut of ours is held: the server hands every key to us until its key is up.
        OurShortcut,
        // An open menu, a window switcher, a drag, a screen locker.
        AnotherClient,
    };

    virtual ~KeySynthesizer() = default;

    // Whether keys can be synthesised at all in this session.
    virtual bool isTrusted() = 0;
    // Asks for the right to synthesise keys where the system has such a request.
    virtual void requestTrust() = 0;
    // True while any modifier key (Shift, Control, Alt, Super...) is held down on the keyboard, or
    // a modifier or group is latched (sticky keys): the next key would combine with it.
    virtual bool isModifierDown() = 0;
    // Who holds the keyboard now. Asking never takes the keyboard, so the focused window sees
    // nothing of it.
    virtual KeyboardHolder keyboardHolder() = 0;
    // The window that has the focus now.
    virtual Target focusTarget() = 0;

    // Each key operation below goes out only while `target` has the focus, and no modifier is
    // down. Each key is chosen for the keyboard's state as it is (Caps Lock, Shift Lock, the
    // locked layout), which it leaves as it was.

    // Presses the chord's keys, modifiers first. When a key of it cannot be resolved nothing is
    // pressed. releaseChord() lets go of what pressChord() pressed.
    virtual Result pressChord(Chord chord, Target target) = 0;
    virtual void releaseChord(Chord chord) = 0;
    // Types one character (one grapheme cluster): a press and a release for each of its code
    // points. "\n" is Return and "\t" is Tab.
    virtual Result typeCharacter(const QString& character, Target target) = 0;
    // One press and release of the key that deletes the character before the insertion point.
    virtual Result pressBackspace(Target target) = 0;
    // Called before the keys of `text` (a delivery, or the part of a live text about to be
    // retyped): what its characters need may be made ready at once rather than one by one. The
    // user's own keys count from here (or from the first Backspace, should that come first)
    // until finishTyping().
    virtual void prepareTyping(const QString& text) = 0;
    // Called after the last key of a delivery: gives back what typing borrowed (keys remapped
    // for characters the keyboard has no key for), once the window has read the keys.
    virtual void finishTyping() = 0;
    // The program ends: gives back at once what typing borrowed, read or not. No key goes out
    // after it.
    virtual void giveBackBorrowed() = 0;
};

} // namespace quillory
