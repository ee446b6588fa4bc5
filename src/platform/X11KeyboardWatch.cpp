#include "platform/X11KeyboardWatch.h"

#include "common/Logger.h"
#include "common/TypingStop.h"
#include "platform/KeyPressCheck.h"
#include "platform/X11EventConnection.h"
#include "platform/X11HotkeyProvider.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace quillory {

namespace {

// Whether a modifier is held or latched (sticky keys): the next key would combine with it.
bool modifierDownIn(const XkbStateRec& state) {
    return state.base_mods != 0 || state.latched_mods != 0 || state.latched_group != 0;
}

} // namespace

X11KeyboardWatch::X11KeyboardWatch(X11EventConnection& connection)
    : connection_(connection) {}

X11KeyboardWatch::~X11KeyboardWatch() = default;

bool X11KeyboardWatch::start(Display* display) {
    int errorBase = 0;
    int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &xkbOpcode_, &xkbEventBase_, &errorBase, &xkbMajor,
                           &xkbMinor)) {
        Logger::input().error("XキーボードのXKB拡張がないため、キー入力を合成できません");
        return false;
    }
    constexpr unsigned long stateParts = XkbAllStateComponentsMask & ~XkbPointerButtonMask;
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, stateParts, stateParts);
    constexpr unsigned long mapEvents = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, mapEvents, mapEvents);
    const Window root = DefaultRootWindow(display);
    grabs_ = std::make_unique<KeyboardGrabTracker>(root);
    activeWindowAtom_ = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // A grab on the root window is told to the root window whatever has the focus; the window
    // manager announces every change of the active window there. Clients answer pings there too,
    // to those who select the root's structure events (Qt) or its children's (GTK).
    XSelectInput(display, root,
                 FocusChangeMask | PropertyChangeMask | StructureNotifyMask |
                     SubstructureNotifyMask);
    if (connection_.hasXInput2()) {
        // Raw events reach us whoever has the focus or a grab; the master device's carry the
        // device each key came from.
        unsigned char raw[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(raw, XI_RawKeyPress);
        unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(hierarchy, XI_HierarchyChanged);
        XIEventMask masks[] = {{XIAllMasterDevices, sizeof raw, raw},
                               {XIAllDevices, sizeof hierarchy, hierarchy}};
        XISelectEvents(display, root, masks, 2);
        readSyntheticDevices(display);
    }
    if (const auto keymap = XkbKeymap::read(display))
        for (std::size_t i = 0; i < keymap->keys.size(); ++i)
            modifierKeys_[(keymap->minKeycode + i) & 0xff] = keymap->keys[i].modifiers != 0;
    followFocus(display, false);
    askServerWhetherHeld(display);
    return true;
}

void X11KeyboardWatch::readSyntheticDevices(Display* display) {
    syntheticDevices_.clear();
    const Atom xtest = XInternAtom(display, "XTEST Device", True);
    if (xtest == None)
        return;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        int properties = 0;
        Atom* list = XIListProperties(display, devices[i].deviceid, &properties);
        for (int p = 0; p < properties; ++p)
            if (list[p] == xtest)
                syntheticDevices_.insert(devices[i].deviceid);
        if (list)
            XFree(list);
    }
    if (devices)
        XIFreeDeviceInfo(devices);
}

std::optional<unsigned long> X11KeyboardWatch::userKeyIn(Display* display, XEvent& event) {
    XGenericEventCookie& cookie = event.xcookie;
    if (event.type != GenericEvent || cookie.extension != connection_.xiOpcode())
        return std::nullopt;
    if (!XGetEventData(display, &cookie))
        return std::nullopt;
    std::optional<unsigned long> serial;
    if (cookie.evtype == XI_HierarchyChanged) {
        readSyntheticDevices(display);
    } else if (cookie.evtype == XI_RawKeyPress) {
        const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
        // A key that only changes the state is the state's business; one the keyboard holds for
        // a grab never reaches the focused window.
        const bool typed = !syntheticDevices_.count(raw->sourceid) && !(raw->flags & XIKeyRepeat) &&
                           raw->detail >= 0 && raw->detail < 256 &&
                           !modifierKeys_[static_cast<std::size_t>(raw->detail)] &&
                           !grabs_->held().value_or(false) &&
                           !X11HotkeyProvider::isHoldingKeyboard();
        if (typed)
            serial = cookie.serial;
    }
    XFreeEventData(display, &cookie);
    return serial;
}

bool X11KeyboardWatch::mapChange(const XEvent& event) const {
    if (event.type == MappingNotify)
        return event.xmapping.request == MappingKeyboard ||
               event.xmapping.request == MappingModifier;
    if (event.type != xkbEventBase_)
        return false;
    const int kind = reinterpret_cast<const XkbAnyEvent&>(event).xkb_type;
    if (kind == XkbMapNotify)
        return true;
    // Also sent when keys come from another device of the keyboard than the last ones (ours from
    // the XTest one after the user's): only a new map counts.
    return kind == XkbNewKeyboardNotify &&
           (reinterpret_cast<const XkbNewKeyboardNotifyEvent&>(event).changed &
            (XkbNKN_KeycodesMask | XkbNKN_GeometryMask)) != 0;
}

void X11KeyboardWatch::handleEvent(Display* display, XEvent& event) {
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
    } else if (const auto serial = userKeyIn(display, event)) {
        if (deliveryFrom_ && *serial >= *deliveryFrom_)
            userTyped_ = true;
        return;
    }
    if (otherEvents_)
        otherEvents_(event);
}

void X11KeyboardWatch::drainEvents(Display* display) {
    // Every event made before the server answers this is then in the queue.
    connection_.syncAndTakeErrors();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        handleEvent(display, event);
    }
}

void X11KeyboardWatch::followFocus(Display* display, bool seenInTime) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    watchFocus(display, focus, seenInTime);
}

void X11KeyboardWatch::watchFocus(Display* display, unsigned long focus, bool seenInTime) {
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

bool X11KeyboardWatch::askServerWhetherHeld(Display* display) {
    // Taking the keyboard for a moment shows the focused window a focus-out and focus-in, so it
    // is done only when the events cannot tell. A refused grab shows nobody anything.
    const int status = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    if (status == GrabSuccess)
        XUngrabKeyboard(display, CurrentTime);
    // Our own grab's events.
    drainEvents(display);
    const bool heldNow = status == AlreadyGrabbed || status == GrabFrozen;
    if (heldNow)
        grabs_->forget();
    else
        grabs_->settle(false);
    return heldNow;
}

KeySynthesizer::Target X11KeyboardWatch::topLevelOf(Display* display, unsigned long focus) {
    if (focus == static_cast<unsigned long>(PointerRoot))
        return KeySynthesizer::anywhere;
    const Window root = DefaultRootWindow(display);
    // Keys sent while the focus is on nothing are lost; they count as meant for the root.
    if (focus == None || focus == root)
        return root;
    Window window = focus;
    for (int depth = 0; depth < 64; ++depth) {
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            return focus; // gone meanwhile: only itself can be told
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            return window;
        window = parent;
    }
    return window;
}

std::optional<X11KeyboardWatch::Look> X11KeyboardWatch::look(Display* display) {
    Look seen;
    seen.focusSerial = NextRequest(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Its events tell whether the focus leaves it before the keys are handled.
    watchFocus(display, focus, false);
    seen.focus = topLevelOf(display, focus);
    seen.mapSerial = NextRequest(display);
    auto keymap = XkbKeymap::read(display);
    seen.serial = NextRequest(display);
    XkbStateRec state{};
    if (!keymap || XkbGetState(display, XkbUseCoreKbd, &state) != Success || connection_.isLost())
        return std::nullopt;
    seen.keymap = std::move(*keymap);
    for (std::size_t i = 0; i < seen.keymap.keys.size(); ++i)
        modifierKeys_[(seen.keymap.minKeycode + i) & 0xff] = seen.keymap.keys[i].modifiers != 0;
    // The effective modifiers: the answer's lookup modifiers stay behind a lock set by a request
    // (seen on Xorg 21.1), while the key events carry the effective ones.
    seen.state = {state.mods, state.group};
    seen.modifierDown = modifierDownIn(state);
    return seen;
}

bool X11KeyboardWatch::gaveOtherwise(Display* display, const Look& seen,
                                     const std::vector<XkbKeymap::State>& own,
                                     const std::vector<unsigned>& keycodes) {
    const auto now = XkbKeymap::read(display);
    if (!now)
        return true;
    for (const unsigned code : keycodes)
        for (const XkbKeymap::State& state : own)
            if (now->symbolAt(code, state) != seen.keymap.symbolAt(code, state) ||
                now->modifiersOf(code) != seen.keymap.modifiersOf(code))
                return true;
    return false;
}

std::optional<KeySynthesizer::Result> X11KeyboardWatch::refusal(const Look& seen, Target target,
                                                                bool typing) const {
    if (TypingStop::requested())
        return Result::Stopped;
    if (typing && userTyped_)
        return Result::UserTyped;
    if (seen.modifierDown)
        return Result::ModifierDown;
    if (target != KeySynthesizer::anywhere && seen.focus != target)
        return Result::FocusMoved;
    return std::nullopt;
}

void X11KeyboardWatch::openDelivery(Display* display) {
    if (deliveryFrom_)
        return;
    deliveryFrom_ = NextRequest(display);
    userTyped_ = false;
}

void X11KeyboardWatch::closeDelivery() {
    deliveryFrom_.reset();
    userTyped_ = false;
}

KeySynthesizer::Result X11KeyboardWatch::sendAndCheck(Display* display, const Look& seen,
                                                      Target target,
                                                      const std::vector<XkbKeymap::State>& own,
                                                      const std::vector<unsigned>& keycodes,
                                                      bool typing, const Send& send) {
    if (beforeKeys_)
        beforeKeys_();
    const Presses presses = send(display);
    connection_.syncAndTakeErrors();
    KeyPressCheck check(seen.serial, seen.focusSerial, presses.last, own, seen.mapSerial);
    // The events made before the server handled the first press tell whether a grab had the
    // keyboard then; the rest came after it.
    std::optional<bool> heldThen;
    std::optional<unsigned long> mapChangedAt;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        const unsigned long serial = event.xany.serial;
        if (!heldThen && serial >= presses.first)
            heldThen = grabs_->held().value_or(false);
        if (event.type == xkbEventBase_ &&
            reinterpret_cast<XkbAnyEvent&>(event).xkb_type == XkbStateNotify) {
            const auto& change = reinterpret_cast<XkbStateNotifyEvent&>(event);
            check.stateChanged(serial, {change.mods, change.group});
        } else if (mapChange(event)) {
            if (!mapChangedAt)
                mapChangedAt = serial;
        } else if (event.type == FocusOut && event.xfocus.window == grabs_->watchedWindow() &&
                   (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed) &&
                   event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer) {
            check.focusLeft(serial);
        } else if (event.type == GenericEvent && typing && deliveryFrom_) {
            const bool before = userTyped_;
            handleEvent(display, event);
            if (!before && userTyped_)
                check.userKeyPressed(serial);
            continue;
        }
        handleEvent(display, event);
    }
    // The server also announces a new map when keys come from another device of the keyboard
    // than the last ones (ours from the XTest device after the user's), copying a map that is the
    // same: only a change of what our keys give counts.
    if (mapChangedAt && gaveOtherwise(display, seen, own, keycodes))
        check.mapChanged(*mapChangedAt);
    if (heldThen ? *heldThen : grabs_->held().value_or(false))
        return Result::Intercepted;
    if (check.focusMoved() && target != KeySynthesizer::anywhere) {
        // Within the same top-level window the application moved its own focus.
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (topLevelOf(display, focus) != target)
            return Result::FocusMoved;
    }
    if (check.userTyped())
        return Result::UserTyped;
    return check.stateDiffered() ? Result::Disturbed : Result::Posted;
}

} // namespace quillory
