#include "platform/X11KeySynthesizer.h"

#include "common/Logger.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QList>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace quillory {

namespace {

// Clients read a changed keyboard map asynchronously: a press that follows a remap too closely
// is read with the old map, and a restore that follows the release too closely turns the
// character into the restored (empty) keysym. 10 ms before and after proved reliable.
constexpr auto remapSettle = std::chrono::milliseconds(10);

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

    // The key producing `sym` in the first group, unshifted keys preferred.
    std::optional<Key> find(KeySym sym) const {
        for (int level = 0; level < std::min(perKeycode_, 2); ++level) {
            for (int code = minKeycode_; code <= maxKeycode_; ++code) {
                if (at(code, level) == sym)
                    return Key{static_cast<unsigned>(code), level == 1};
            }
        }
        return std::nullopt;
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

bool X11KeySynthesizer::ready() {
    if (trusted_.load())
        return true;
    if (!connection_.open())
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool hasXTest =
        XTestQueryExtension(connection_.display(), &eventBase, &errorBase, &major, &minor);
    trusted_.store(hasXTest);
    return hasXTest;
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
    Display* display = connection_.display();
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
}

KeySynthesizer::Result X11KeySynthesizer::pressChord(Chord chord) {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    Display* display = connection_.display();
    std::vector<KeySym> syms{XK_Control_L};
    if (chord == Chord::TerminalPaste)
        syms.push_back(XK_Shift_L);
    syms.push_back(XK_v);
    Keymap keymap(display);
    std::vector<unsigned> codes;
    for (KeySym sym : syms) {
        const auto key = keymap.find(sym);
        if (!key || key->shift)
            return Result::KeyUnavailable;
        codes.push_back(key->keycode);
    }
    for (unsigned code : codes)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    connection_.sync();
    chordKeys_ = codes;
    return Result::Posted;
}

void X11KeySynthesizer::releaseChord(Chord) {
    std::lock_guard lock(mutex_);
    if (!ready() || chordKeys_.empty())
        return;
    for (auto it = chordKeys_.rbegin(); it != chordKeys_.rend(); ++it)
        XTestFakeKeyEvent(connection_.display(), *it, False, CurrentTime);
    connection_.sync();
    chordKeys_.clear();
}

void X11KeySynthesizer::tap(unsigned keycode, bool withShift, unsigned shiftKeycode) {
    Display* display = connection_.display();
    if (withShift)
        XTestFakeKeyEvent(display, shiftKeycode, True, CurrentTime);
    XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
    if (withShift)
        XTestFakeKeyEvent(display, shiftKeycode, False, CurrentTime);
}

KeySynthesizer::Result X11KeySynthesizer::typeCharacter(const QString& character) {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    Display* display = connection_.display();
    Keymap keymap(display);
    if (!keymap.isValid())
        return Result::SourceUnavailable;

    struct Stroke {
        unsigned keycode;
        bool shift;
    };
    struct Remap {
        KeySym sym;
        unsigned keycode;
    };
    const auto shiftKey = keymap.find(XK_Shift_L);
    const auto spare = keymap.spareKeycodes();
    std::vector<Stroke> strokes;
    std::vector<Remap> remaps;
    // Every key is resolved before any is pressed, so a character is typed whole or not at all.
    for (char32_t codePoint : character.toUcs4()) {
        const KeySym sym = keysymFor(codePoint);
        const auto key = keymap.find(sym);
        if (key && (!key->shift || (shiftKey && !shiftKey->shift))) {
            strokes.push_back({key->keycode, key->shift});
            continue;
        }
        auto known = std::find_if(remaps.begin(), remaps.end(),
                                  [sym](const Remap& r) { return r.sym == sym; });
        if (known == remaps.end()) {
            if (remaps.size() >= spare.size())
                return Result::KeyUnavailable;
            const unsigned code = spare[(nextSpare_ + remaps.size()) % spare.size()];
            remaps.push_back({sym, code});
            known = remaps.end() - 1;
        }
        strokes.push_back({known->keycode, false});
    }
    if (strokes.empty())
        return Result::Posted;

    const auto restore = [&] {
        for (const Remap& remap : remaps) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(display, static_cast<int>(remap.keycode), 1, &none, 1);
        }
        connection_.sync();
    };
    if (!remaps.empty()) {
        nextSpare_ = static_cast<unsigned>((nextSpare_ + remaps.size()) % spare.size());
        for (const Remap& remap : remaps) {
            KeySym sym = remap.sym;
            XChangeKeyboardMapping(display, static_cast<int>(remap.keycode), 1, &sym, 1);
        }
        if (!connection_.sync()) {
            restore();
            return Result::KeyUnavailable;
        }
        std::this_thread::sleep_for(remapSettle);
    }
    const unsigned shiftCode = shiftKey ? shiftKey->keycode : 0;
    for (const Stroke& stroke : strokes)
        tap(stroke.keycode, stroke.shift, shiftCode);
    connection_.sync();
    if (!remaps.empty()) {
        std::this_thread::sleep_for(remapSettle);
        restore();
    }
    return Result::Posted;
}

KeySynthesizer::Result X11KeySynthesizer::pressBackspace() {
    std::lock_guard lock(mutex_);
    if (!ready())
        return Result::SourceUnavailable;
    Keymap keymap(connection_.display());
    const auto key = keymap.find(XK_BackSpace);
    if (!key || key->shift)
        return Result::KeyUnavailable;
    tap(key->keycode, false, 0);
    connection_.sync();
    return Result::Posted;
}

} // namespace quillory
