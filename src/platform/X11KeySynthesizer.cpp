#include "platform/X11KeySynthesizer.h"

#include "common/Logger.h"
#include "platform/X11HotkeyProvider.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QList>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace quillory {

namespace {

// A pause after a remap, before its key is pressed; and how long no key must have been sent before
// borrowed keys are remapped for other characters, so that a client still handling the presses
// reads the map that produced them (measured: a sanitizer build of a Qt client needed up to half a
// second after twenty remaps). That pause holds up the typing, so it is kept short.
constexpr auto remapSettle = std::chrono::milliseconds(10);
constexpr auto reuseDelay = std::chrono::milliseconds(1000);
// Giving the keys back once typing has ended holds nothing up, so it waits much longer: on a
// heavily loaded machine the same client was seen more than a second behind, and read the given
// back map for the last characters, which then never appeared.
constexpr auto giveBackDelay = std::chrono::milliseconds(10000);

constexpr KeySym unicodeKeysymBase = 0x1000000;

KeySym keysymFor(char32_t codePoint) {
    if (codePoint == U'\n' || codePoint == U'\r')
        return XK_Return;
    if (codePoint == U'\t')
        return XK_Tab;
    // Latin-1 keysyms equal their code points.
    if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff))
        return codePoint;
    return unicodeKeysymBase + codePoint;
}

// A snapshot of the core keyboard map.
class Keymap {
public:
    explicit Keymap(Display* display) {
        XDisplayKeycodes(display, &minKeycode_, &maxKeycode_);
        syms_ = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode_),
                                    maxKeycode_ - minKeycode_ + 1, &perKeycode_);
    }
    ~Keymap() {
        if (syms_)
            XFree(syms_);
    }
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    struct Key {
        unsigned keycode;
        bool shift;
    };

    // The key producing `sym` in the first group, unshifted keys preferred; none when the map
    // could not be read (the server is gone).
    std::optional<Key> find(KeySym sym) const {
        if (!isValid())
            return std::nullopt;
        for (int level = 0; level < std::min(perKeycode_, 2); ++level) {
            for (int code = minKeycode_; code <= maxKeycode_; ++code) {
                if (at(code, level) == sym)
                    return Key{static_cast<unsigned>(code), level == 1};
            }
        }
        return std::nullopt;
    }

    // A modifier by its left key, else its right one.
    std::optional<Key> findModifier(KeySym left, KeySym right) const {
        auto key = find(left);
        return key ? key : find(right);
    }

    // Keycodes that produce nothing at all.
    std::vector<unsigned> spareKeycodes() const {
        std::vector<unsigned> spare;
        for (int code = maxKeycode_; code >= minKeycode_; --code) {
            bool empty = true;
            for (int level = 0; level < perKeycode_ && empty; ++level)
                empty = at(code, level) == NoSymbol;
            if (empty)
                spare.push_back(static_cast<unsigned>(code));
        }
        return spare;
    }

    bool isValid() const { return syms_ != nullptr && perKeycode_ > 0; }

private:
    KeySym at(int code, int level) const {
        return syms_[(code - minKeycode_) * perKeycode_ + level];
    }

    int minKeycode_ = 0;
    int maxKeycode_ = 0;
    int perKeycode_ = 0;
    KeySym* syms_ = nullptr;
};

} // namespace

X11KeySynthesizer::X11KeySynthesizer() {
    // Following the focus starts at once, so that the grab state is known before the first
    // delivery: the one moment the keyboard is taken to ask is the start of the program.
    std::lock_guard lock(mutex_);
    ready();
}

X11KeySynthesizer::~X11KeySynthesizer() {
    // Before the state its handler uses goes.
    connection_.stop();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        chordScope_.reset();
    }
    restoreWake_.notify_all();
    if (restorer_.joinable())
        restorer_.join();
    std::lock_guard lock(mutex_);
    if (trusted_.load() && !connection_.isLost())
        connection_.run([this](Display* display) { restoreBorrowed(display); });
}

bool X11KeySynthesizer::ready() {
    if (started_)
        return trusted_.load() && !connection_.isLost();
    started_ = true;
    if (!connection_.isOpen())
        return false;
    const bool hasXTest = connection_.run([this](Display* display) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
            return false;
        const Window root = DefaultRootWindow(display);
        grabs_ = std::make_unique<KeyboardGrabTracker>(root);
        activeWindowAtom_ = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        // A grab on the root window is told to the root window whatever has the focus; the
        // window manager announces every change of the active window there.
        XSelectInput(display, root, FocusChangeMask | PropertyChangeMask);
        followFocus(display, false);
        askServerWhetherHeld(display);
        return true;
    });
    trusted_.store(hasXTest);
    if (hasXTest)
        connection_.start([this](Display* display, XEvent& event) { handleEvent(display, event); });
    return hasXTest;
}

void X11KeySynthesizer::handleEvent(Display* display, XEvent& event) {
    if (!grabs_)
        return;
    if (event.type == FocusIn || event.type == FocusOut) {
        const XFocusChangeEvent& focus = event.xfocus;
        using Mode = KeyboardGrabTracker::Mode;
        const Mode mode = focus.mode == NotifyGrab           ? Mode::Grab
                          : focus.mode == NotifyUngrab       ? Mode::Ungrab
                          : focus.mode == NotifyWhileGrabbed ? Mode::WhileGrabbed
                                                             : Mode::Normal;
        if (grabs_->apply({event.type == FocusIn, focus.window, mode, focus.serial}))
            followFocus(display, true);
    } else if (event.type == PropertyNotify && event.xproperty.atom == activeWindowAtom_) {
        followFocus(display, true);
    }
}

void X11KeySynthesizer::drainEvents(Display* display) {
    // Every event made before the server answers this is then in the queue.
    connection_.syncAndTakeErrors();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        handleEvent(display, event);
    }
}

void X11KeySynthesizer::followFocus(Display* display, bool seenInTime) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    const Window root = DefaultRootWindow(display);
    // On nothing, on the root or following the pointer: only the root window's events remain.
    const unsigned long window = focus == None || focus == PointerRoot || focus == root ? 0 : focus;
    const unsigned long previous = grabs_->watchedWindow();
    if (window == previous)
        return;
    // Only this connection's interest changes; a window gone meanwhile costs an error, no more.
    if (previous != 0)
        XSelectInput(display, previous, NoEventMask);
    if (window != 0)
        XSelectInput(display, window, FocusChangeMask);
    grabs_->follow(window, seenInTime);
}

bool X11KeySynthesizer::askServerWhetherHeld(Display* display) {
    // Taking the keyboard for a moment shows the focused window a focus-out and focus-in, so it
    // is done only when the events cannot tell. A refused grab shows nobody anything.
    const int status = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    if (status == GrabSuccess)
        XUngrabKeyboard(display, CurrentTime);
    // Our own grab's events.
    drainEvents(display);
    const bool held = status == AlreadyGrabbed || status == GrabFrozen;
    if (held)
        grabs_->forget();
    else
        grabs_->settle(false);
    return held;
}

template <typename Send> bool X11KeySynthesizer::sendAndCheck(Display* display, Send&& send) {
    drainEvents(display);
    const unsigned long judged = send(display);
    connection_.syncAndTakeErrors();
    // The events made before the server handled the judged key tell whether a grab had the
    // keyboard then; the rest came after it.
    std::optional<bool> heldThen;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (!heldThen && event.xany.serial >= judged)
            heldThen = grabs_->held().value_or(false);
        handleEvent(display, event);
    }
    return heldThen ? *heldThen : grabs_->held().value_or(false);
}

bool X11KeySynthesizer::isTrusted() {
    if (trusted_.load())
        return true;
    std::lock_guard lock(mutex_);
    return ready();
}

void X11KeySynthesizer::requestTrust() {
    // There is no permission dialog to show: synthesis works wherever an X11 display with XTest
    // is reachable, and nowhere else (a Wayland-only session, no display).
    Logger::permission().info(
        "キー入力の合成を許可する画面はありません。XTestを備えたX11ディスプレイが必要です");
}

bool X11KeySynthesizer::isModifierDown() {
    std::lock_guard lock(mutex_);
    if (!ready())
        return false;
    return connection_.run([](Display* display) {
        char keys[32] = {};
        XQueryKeymap(display, keys);
        XModifierKeymap* modifiers = XGetModifierMapping(display);
        if (!modifiers)
            return false;
        bool down = false;
        for (int i = 0; i < 8 * modifiers->max_keypermod && !down; ++i) {
            const unsigned code = modifiers->modifiermap[i];
            down = code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
        }
        XFreeModifiermap(modifiers);
        return down;
    });
}

KeySynthesizer::KeyboardHolder X11KeySynthesizer::keyboardHolder() {
    if (X11HotkeyProvider::isHoldingKeyboard())
        return KeyboardHolder::OurShortcut;
    std::lock_guard lock(mutex_);
    if (!ready())
        return KeyboardHolder::Nobody;
    const bool held = connection_.run([this](Display* display) {
        drainEvents(display);
        // A change of focus the events did not tell of (the focused window was destroyed and
        // the focus moved on from where it fell back) leaves the new window's state unknown.
        followFocus(display, false);
        const auto known = grabs_->held();
        return known ? *known : askServerWhetherHeld(display);
    });
    if (!held)
        return KeyboardHolder::Nobody;
    // Our shortcut's grab tells the focused window before its key reaches our event thread.
    return X11HotkeyProvider::isHoldingKeyboard() ? KeyboardHolder::OurShortcut
                                                  : KeyboardHolder::AnotherClient;
}

KeySynthesizer::Result X11KeySynthesizer::pressChord(Chord chord) {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    return connection_.run([&](Display* display) {
        Keymap keymap(display);
        std::vector<std::optional<Keymap::Key>> keys{
            keymap.findModifier(XK_Control_L, XK_Control_R)};
        if (chord == Chord::TerminalPaste)
            keys.push_back(keymap.findModifier(XK_Shift_L, XK_Shift_R));
        keys.push_back(keymap.find(XK_v));
        std::vector<unsigned> codes;
        for (const auto& key : keys) {
            if (!key || key->shift)
                return Result::KeyUnavailable;
            codes.push_back(key->keycode);
        }
        chordScope_ = std::make_unique<SynthesizedKeys::Scope>(codes);
        lastKeyAt_ = std::chrono::steady_clock::now();
        // The paste happens at the press of V: that is the key a grab may have taken.
        const bool intercepted = sendAndCheck(display, [&](Display* d) {
            unsigned long judged = 0;
            for (unsigned code : codes) {
                judged = NextRequest(d);
                XTestFakeKeyEvent(d, code, True, CurrentTime);
            }
            return judged;
        });
        if (intercepted) {
            // Its keys went to the grab; they are let go at once and the chord is sent again.
            for (auto it = codes.rbegin(); it != codes.rend(); ++it)
                XTestFakeKeyEvent(display, *it, False, CurrentTime);
            connection_.syncAndTakeErrors();
            chordScope_.reset();
            return Result::Intercepted;
        }
        chordKeys_ = codes;
        return Result::Posted;
    });
}

void X11KeySynthesizer::releaseChord(Chord) {
    std::lock_guard lock(mutex_);
    if (!ready() || chordKeys_.empty())
        return;
    connection_.run([this](Display* display) {
        for (auto it = chordKeys_.rbegin(); it != chordKeys_.rend(); ++it)
            XTestFakeKeyEvent(display, *it, False, CurrentTime);
        // The server has handled the keys once this returns, so our grabs may come back.
        connection_.syncAndTakeErrors();
    });
    chordKeys_.clear();
    chordScope_.reset();
}

unsigned long X11KeySynthesizer::tap(Display* display, unsigned keycode, bool withShift,
                                     unsigned shiftKeycode) {
    lastKeyAt_ = std::chrono::steady_clock::now();
    if (withShift)
        XTestFakeKeyEvent(display, shiftKeycode, True, CurrentTime);
    const unsigned long press = NextRequest(display);
    XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
    if (withShift)
        XTestFakeKeyEvent(display, shiftKeycode, False, CurrentTime);
    return press;
}

KeySynthesizer::Result X11KeySynthesizer::typeCharacter(const QString& character) {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    return connection_.run([&](Display* display) { return typeOn(display, character); });
}

KeySynthesizer::Result X11KeySynthesizer::typeOn(Display* display, const QString& character) {
    auto keymap = std::make_unique<Keymap>(display);
    if (!keymap->isValid())
        return Result::SourceUnavailable;
    // "\r\n" is one character and one line break: one Return.
    const std::vector<char32_t> codePoints = [&] {
        const auto list = character.toUcs4();
        std::vector<char32_t> result;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i] == U'\r' && i + 1 < list.size() && list[i + 1] == U'\n')
                continue;
            result.push_back(list[i]);
        }
        return result;
    }();

    // Code points without a key get a spare keycode. When the spare keycodes run out, those of
    // this delivery are given back first, once that is safe (until then the caller waits).
    // A key on the Shift level is of use only when there is a Shift key to hold.
    const auto typable = [&](KeySym sym) {
        const auto key = keymap->find(sym);
        if (!key || !key->shift)
            return key.has_value();
        const auto shift = keymap->findModifier(XK_Shift_L, XK_Shift_R);
        return shift && !shift->shift;
    };
    const auto unmapped = [&] {
        std::vector<KeySym> missing;
        for (char32_t codePoint : codePoints) {
            const KeySym sym = keysymFor(codePoint);
            if (!typable(sym) && std::find(missing.begin(), missing.end(), sym) == missing.end())
                missing.push_back(sym);
        }
        return missing;
    };
    std::vector<KeySym> missing = unmapped();
    if (!missing.empty()) {
        std::vector<unsigned> spare = keymap->spareKeycodes();
        if (spare.size() < missing.size() && !borrowed_.empty()) {
            if (std::chrono::steady_clock::now() < lastKeyAt_ + reuseDelay)
                return Result::Busy;
            restoreBorrowed(display);
            keymap = std::make_unique<Keymap>(display);
            missing = unmapped();
            spare = keymap->spareKeycodes();
        }
        if (spare.size() < missing.size())
            return Result::KeyUnavailable;
        for (std::size_t i = 0; i < missing.size(); ++i) {
            KeySym sym = missing[i];
            XChangeKeyboardMapping(display, static_cast<int>(spare[i]), 1, &sym, 1);
            borrowed_.push_back(spare[i]);
        }
        const auto errors = connection_.syncAndTakeErrors();
        if (connection_.isLost() ||
            std::any_of(errors.begin(), errors.end(), [](const X11EventConnection::Error& e) {
                return e.requestCode == X_ChangeKeyboardMapping;
            }))
            return Result::KeyUnavailable;
        std::this_thread::sleep_for(remapSettle);
        keymap = std::make_unique<Keymap>(display);
    }

    const auto shiftKey = keymap->findModifier(XK_Shift_L, XK_Shift_R);
    struct Stroke {
        unsigned keycode;
        bool shift;
    };
    std::vector<Stroke> strokes;
    for (char32_t codePoint : codePoints) {
        const auto key = keymap->find(keysymFor(codePoint));
        if (!key || (key->shift && (!shiftKey || shiftKey->shift)))
            return Result::KeyUnavailable;
        strokes.push_back({key->keycode, key->shift});
    }
    const unsigned shiftCode = shiftKey ? shiftKey->keycode : 0;
    std::vector<unsigned> sent;
    for (const Stroke& stroke : strokes) {
        sent.push_back(stroke.keycode);
        if (stroke.shift)
            sent.push_back(shiftCode);
    }
    const SynthesizedKeys::Scope scope(sent);
    // A grab that came between the strokes of one character takes only the rest of it; the
    // character counts as typed when its first key reached the focused window.
    const bool intercepted = sendAndCheck(display, [&](Display* d) {
        unsigned long judged = 0;
        for (std::size_t i = 0; i < strokes.size(); ++i) {
            const unsigned long press = tap(d, strokes[i].keycode, strokes[i].shift, shiftCode);
            if (i == 0)
                judged = press;
        }
        return judged;
    });
    return intercepted ? Result::Intercepted : Result::Posted;
}

void X11KeySynthesizer::runRestorer() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (borrowed_.empty()) {
            restoreWake_.wait(lock);
            continue;
        }
        const auto due = lastKeyAt_ + giveBackDelay;
        if (std::chrono::steady_clock::now() < due) {
            restoreWake_.wait_until(lock, due);
            continue;
        }
        connection_.run([this](Display* display) { restoreBorrowed(display); });
    }
}

void X11KeySynthesizer::restoreBorrowed(Display* display) {
    if (borrowed_.empty())
        return;
    for (unsigned code : borrowed_) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display, static_cast<int>(code), 1, &none, 1);
    }
    connection_.syncAndTakeErrors();
    borrowed_.clear();
}

void X11KeySynthesizer::finishTyping() {
    std::lock_guard lock(mutex_);
    if (borrowed_.empty())
        return;
    if (!restorer_.joinable())
        restorer_ = std::thread([this] { runRestorer(); });
    restoreWake_.notify_all();
}

KeySynthesizer::Result X11KeySynthesizer::pressBackspace() {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    return connection_.run([this](Display* display) {
        Keymap keymap(display);
        const auto key = keymap.find(XK_BackSpace);
        if (!key || key->shift)
            return Result::KeyUnavailable;
        const SynthesizedKeys::Scope scope({key->keycode});
        const bool intercepted =
            sendAndCheck(display, [&](Display* d) { return tap(d, key->keycode, false, 0); });
        return intercepted ? Result::Intercepted : Result::Posted;
    });
}

} // namespace quillory
