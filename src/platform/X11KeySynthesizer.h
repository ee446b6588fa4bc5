#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/KeyboardGrabTracker.h"
#include "platform/SynthesizedKeys.h"
#include "platform/X11EventConnection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillory {

// Key synthesis through the XTest extension on a connection of its own (never Qt's, which
// belongs to the main thread). Characters are typed through the current keyboard map, with
// Shift where the map needs it; a code point that no key produces is typed by mapping it onto a
// spare keycode, which finishTyping() gives back.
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
    Result pressChord(Chord chord) override;
    void releaseChord(Chord chord) override;
    Result typeCharacter(const QString& character) override;
    Result pressBackspace() override;
    void finishTyping() override;

private:
    // Caller holds mutex_.
    bool ready();
    // Inside connection_.run() or the event handler.
    void handleEvent(Display* display, XEvent& event);
    void drainEvents(Display* display);
    void followFocus(Display* display, bool seenInTime);
    bool askServerWhetherHeld(Display* display);
    // Sends the keys `send` issues; it returns the serial of the press that counts. Tells
    // whether a grab had the keyboard when the server handled that press, so that the press went
    // to the grab instead of the focused window.
    template <typename Send> bool sendAndCheck(Display* display, Send&& send);
    // Presses and releases a key; returns the serial of the press.
    unsigned long tap(Display* display, unsigned keycode, bool withShift, unsigned shiftKeycode);
    Result typeOn(Display* display, const QString& character);
    void restoreBorrowed(Display* display);
    void runRestorer();

    std::mutex mutex_;
    X11EventConnection connection_;
    bool started_ = false;
    std::atomic<bool> trusted_{false};
    // Inside connection_.run() or the event handler.
    std::unique_ptr<KeyboardGrabTracker> grabs_;
    unsigned long activeWindowAtom_ = 0;

    std::vector<unsigned> chordKeys_;
    // Held from the press of a chord to its release.
    std::unique_ptr<SynthesizedKeys::Scope> chordScope_;
    std::vector<unsigned> borrowed_;
    std::chrono::steady_clock::time_point lastKeyAt_{};
    std::condition_variable restoreWake_;
    bool stopping_ = false;
    std::thread restorer_;
};

} // namespace quillory
