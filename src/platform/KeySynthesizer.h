#pragma once

#include <QString>

namespace quillory {

// Synthesises key presses into whatever window has the keyboard focus. Implementations may be
// called from one background thread at a time for the key operations; isTrusted() may also be
// called from the main thread meanwhile. Pauses between keys are the caller's business.
class KeySynthesizer {
public:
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
    // True while any modifier key (Shift, Control, Alt, Super...) is held down on the keyboard.
    virtual bool isModifierDown() = 0;
    // Who holds the keyboard now. Asking never takes the keyboard, so the focused window sees
    // nothing of it.
    virtual KeyboardHolder keyboardHolder() = 0;

    // Presses the chord's keys, modifiers first. When a key of it cannot be resolved nothing is
    // pressed. releaseChord() lets go of what pressChord() pressed.
    virtual Result pressChord(Chord chord) = 0;
    virtual void releaseChord(Chord chord) = 0;
    // Types one character (one grapheme cluster): a press and a release for each of its code
    // points. "\n" is Return and "\t" is Tab.
    virtual Result typeCharacter(const QString& character) = 0;
    // One press and release of the key that deletes the character before the insertion point.
    virtual Result pressBackspace() = 0;
    // Called after the last key of a delivery: gives back what typing borrowed (keys remapped
    // for characters the keyboard has no key for).
    virtual void finishTyping() = 0;
};

} // namespace quillory
