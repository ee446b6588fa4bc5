#pragma once

#include "platform/BorrowedKeycodes.h"
#include "platform/KeySynthesizer.h"
#include "platform/KeyboardGrabTracker.h"
#include "platform/SynthesizedKeys.h"
#include "platform/X11EventConnection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillory {

// Key synthesis through the XTest extension on a connection of its own (never Qt's, which
// belongs to the main thread). Characters are typed through the keyboard map as XKB clients read
// it in the keyboard's present state (the locked layout, Caps Lock, Shift Lock), with Shift where
// that needs it; a code point that no key produces in that state is typed by lending it a spare
// keycode (BorrowedKeycodes), which finishTyping() gives back. No lock, latch or layout of the
// user's is ever changed.
//
// Right before each key the keyboard is looked at (its state, the held modifiers, the focus);
// the events X sends tell afterwards whether anything changed between that look and the key
// (KeyPressCheck), in which case the key does not count as typed.
//
// Clients re-read the keyboard map when they handle the change notice, and they read the map as
// it is then, not as it was when the notice was sent. A client that lags behind would read a
// key that was remapped again (or restored) since, and turn the press into the wrong character
// or none; a slow client (a debug build) lags by hundreds of milliseconds after a few dozen
// remaps. So a borrowed keycode keeps its keysym while keys are being sent (a repeated character
// reuses it), and a background thread gives all of them back once no key has been sent for a
// while.
//
// The same connection follows the focused window's focus events on a thread of its own
// (KeyboardGrabTracker), which tells who holds the keyboard without taking it, and whether a key
// just sent was taken by a grab that began before the server handled it.
//
// Every key sent is announced through SynthesizedKeys first, so that none of the program's own
// shortcuts takes it.
class X11KeySynthesizer : public KeySynthesizer {
public:
    X11KeySynthesizer();
    ~X11KeySynthesizer() override;
    X11KeySynthesizer(const X11KeySynthesizer&) = delete;
    X11KeySynthesizer& operator=(const X11KeySynthesizer&) = delete;

    bool isTrusted() override;
    void requestTrust() override;
    bool isModifierDown() override;
    KeyboardHolder keyboardHolder() override;
    Target focusTarget() override;
    Result pressChord(Chord chord, Target target) override;
    void releaseChord(Chord chord) override;
    Result typeCharacter(const QString& character, Target target) override;
    Result pressBackspace(Target target) override;
    void prepareTyping(const QString& text) override;
    void finishTyping() override;

    // Tests: runs between the look at the keyboard and the keys of each key operation, where a
    // user's modifier, a layout switch or a focus change is otherwise a matter of luck to hit.
    void setBeforeKeysForTesting(std::function<void()> hook);

private:
    // What the keyboard looked like right before a key.
    // The focus is read first and the state last, so that the state is as fresh as it can be.
    struct Look {
        unsigned long focusSerial = 0; // the first request that read the focus
        unsigned long serial = 0;      // the request that read the state
        XkbKeymap::State state;
        bool modifierDown = false; // held, or latched
        Target focus = anywhere;
    };
    // The serials of the first and the last press a send made.
    struct Presses {
        unsigned long first = 0;
        unsigned long last = 0;
    };

    // Caller holds mutex_.
    bool ready();
    // Inside connection_.run() or the event handler.
    void handleEvent(Display* display, XEvent& event);
    void drainEvents(Display* display);
    void followFocus(Display* display, bool seenInTime);
    // Selects the focus events of `focus`, the focused window, instead of the previous one's.
    void watchFocus(Display* display, unsigned long focus, bool seenInTime);
    bool askServerWhetherHeld(Display* display);
    std::optional<Look> look(Display* display);
    // The top-level window holding `focus` (the root window's child above it).
    Target topLevelOf(Display* display, unsigned long focus);
    // Whether keys may go out now, after `seen`: nothing when they may.
    std::optional<Result> refusal(const Look& seen, Target target) const;
    // Sends the keys `send` issues and tells how they went: taken by a grab that began before the
    // server handled the first press (nothing reached the focused window), sent after the focus
    // left `target`, or into a keyboard that changed after `seen` to a state other than `own`
    // (the states our own keys make).
    template <typename Send>
    Result sendAndCheck(Display* display, const Look& seen, Target target,
                        const std::vector<XkbKeymap::State>& own, Send&& send);
    // Presses and releases a key; returns the serial of the press.
    unsigned long tap(Display* display, unsigned keycode, bool withShift, unsigned shiftKeycode);
    Result typeOn(Display* display, const QString& character, Target target);
    // Lends keycodes to what no key gives in `state`; replaces `keymap` by the map afterwards.
    std::optional<Result> lendMissing(Display* display, std::optional<XkbKeymap>& keymap,
                                      const std::vector<unsigned long>& syms,
                                      XkbKeymap::State state);
    void restoreBorrowed(Display* display);
    void runRestorer();

    std::mutex mutex_;
    X11EventConnection connection_;
    bool started_ = false;
    std::atomic<bool> trusted_{false};
    // Inside connection_.run() or the event handler.
    std::unique_ptr<KeyboardGrabTracker> grabs_;
    unsigned long activeWindowAtom_ = 0;
    int xkbOpcode_ = 0;
    int xkbEventBase_ = 0;

    std::vector<unsigned> chordKeys_;
    // Held from the press of a chord to its release.
    std::unique_ptr<SynthesizedKeys::Scope> chordScope_;
    BorrowedKeycodes borrowed_;
    std::chrono::steady_clock::time_point lastKeyAt_{};
    std::condition_variable restoreWake_;
    bool stopping_ = false;
    std::thread restorer_;
    std::function<void()> beforeKeys_;
};

} // namespace quillory
