#include "platform/X11HotkeyProvider.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "platform/X11EventConnection.h"
#include "platform/X11KeyMapping.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <map>

namespace quillory {

namespace {

// What the main thread keeps of a registration; the event thread reaches it only weakly.
struct Handlers {
    HotkeyRegistration::Handler keyDown;
    HotkeyRegistration::Handler keyUp;
};

struct Grab {
    HotkeyKey key;
    std::uint64_t modifierFlags;
    KeyCode keycode;
    unsigned int mask;
    unsigned int numLockMask = 0;
    bool grabbed = false;
    // The server refused it at the last attempt (another client holds it).
    bool refused = false;
    bool down = false;
    std::weak_ptr<Handlers> handlers;
    std::shared_ptr<std::atomic<bool>> active;
};

void deliver(std::weak_ptr<Handlers> weak, bool keyDown) {
    MainThread::post([weak = std::move(weak), keyDown] {
        auto handlers = weak.lock();
        if (!handlers)
            return;
        // A copy: the handler may end its own registration.
        const auto handler = keyDown ? handlers->keyDown : handlers->keyUp;
        if (handler)
            handler();
    });
}

} // namespace

struct X11HotkeyProvider::Core {
    ~Core() { connection.stop(); }

    X11EventConnection connection;
    std::map<int, Grab> grabs;
    int nextId = 1;
    int suspendCount = 0;

    // Everything below runs with the connection held (inside run() or the event handler).

    unsigned int numLockMask(Display* display) {
        unsigned int mask = 0;
        const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
        XModifierKeymap* map = XGetModifierMapping(display);
        if (!map)
            return 0;
        for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                if (map->modifiermap[modifier * map->max_keypermod + i] == numLock)
                    mask = 1u << modifier;
            }
        }
        XFreeModifiermap(map);
        return mask;
    }

    // The lock variants of the last grab, so that an ungrab removes exactly what was grabbed.
    void forEachVariant(const Grab& grab, auto&& action) {
        const unsigned int numLock = grab.numLockMask;
        action(grab.mask);
        action(grab.mask | LockMask);
        if (numLock != 0) {
            action(grab.mask | numLock);
            action(grab.mask | numLock | LockMask);
        }
    }

    void ungrab(Display* display, Grab& grab) {
        const Window root = DefaultRootWindow(display);
        forEachVariant(grab,
                       [&](unsigned int mask) { XUngrabKey(display, grab.keycode, mask, root); });
        grab.grabbed = false;
        grab.active->store(false);
    }

    // Grabs every lock variant; when the server refuses one (another client holds it), releases
    // what was taken and logs the refusal.
    bool takeGrab(Display* display, Grab& grab) {
        const Window root = DefaultRootWindow(display);
        connection.syncAndTakeErrors();
        grab.numLockMask = numLockMask(display);
        forEachVariant(grab, [&](unsigned int mask) {
            XGrabKey(display, grab.keycode, mask, root, False, GrabModeAsync, GrabModeAsync);
        });
        const auto errors = connection.syncAndTakeErrors();
        if (!errors.empty()) {
            ungrab(display, grab);
            grab.refused = true;
            connection.syncAndTakeErrors();
            Logger::hotkey().error(
                QStringLiteral("ホットキー %s (modifiers=%lu) は他のアプリケーションが使用中のため"
                               "登録できません"),
                hotkeyKeyDisplayName(grab.key), grab.modifierFlags);
            return false;
        }
        grab.grabbed = true;
        grab.refused = false;
        grab.active->store(true);
        return true;
    }

    void release(Display* display, KeyCode keycode) {
        for (auto& [id, grab] : grabs) {
            if (grab.down && grab.keycode == keycode) {
                grab.down = false;
                deliver(grab.handlers, false);
            }
        }
        updateRawReleases(display);
    }

    void handleEvent(Display* display, XEvent& event) {
        if (event.type == KeyPress) {
            // Only a grab of ours sends us key presses. Later auto-repeats take the grab again and
            // land here as well.
            const unsigned int state = event.xkey.state & X11KeyMapping::relevantModifierMask();
            for (auto& [id, grab] : grabs) {
                if (grab.grabbed && grab.keycode == event.xkey.keycode && grab.mask == state) {
                    if (!grab.down) {
                        grab.down = true;
                        updateRawReleases(display);
                        deliver(grab.handlers, true);
                    }
                    break;
                }
            }
            // Hand the keyboard back at once (see the class comment); the raw releases are asked
            // for first, and until the server has done both the release still comes to us as a
            // normal one. Without XInput2 the grab must stay, or the release would be lost.
            if (connection.hasXInput2())
                XUngrabKeyboard(display, event.xkey.time);
        } else if (event.type == KeyRelease) {
            release(display, static_cast<KeyCode>(event.xkey.keycode));
        } else if (event.type == GenericEvent && event.xcookie.extension == connection.xiOpcode() &&
                   XGetEventData(display, &event.xcookie)) {
            if (event.xcookie.evtype == XI_RawKeyRelease) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                release(display, static_cast<KeyCode>(raw->detail));
            }
            XFreeEventData(display, &event.xcookie);
        }
    }

    // Raw key releases are asked for only while one of our shortcuts is held, so that the keys
    // typed the rest of the time never reach us.
    void updateRawReleases(Display* display) {
        bool wanted = false;
        for (const auto& [id, grab] : grabs)
            wanted = wanted || grab.down;
        if (!connection.hasXInput2() || wanted == rawReleasesSelected)
            return;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        if (wanted)
            XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        rawReleasesSelected = wanted;
    }

    bool rawReleasesSelected = false;
};

namespace {

class X11HotkeyRegistration : public HotkeyRegistration {
public:
    X11HotkeyRegistration(std::weak_ptr<X11HotkeyProvider::Core> core, int id,
                          std::shared_ptr<Handlers> handlers,
                          std::shared_ptr<std::atomic<bool>> active)
        : core_(std::move(core))
        , id_(id)
        , handlers_(std::move(handlers))
        , active_(std::move(active)) {}

    ~X11HotkeyRegistration() override {
        auto core = core_.lock();
        if (!core || id_ == 0)
            return;
        core->connection.run([&](Display* display) {
            const auto it = core->grabs.find(id_);
            if (it == core->grabs.end())
                return;
            if (it->second.grabbed)
                core->ungrab(display, it->second);
            core->grabs.erase(it);
            core->updateRawReleases(display);
            // Done once this returns: another program may take the combination right away.
            core->connection.syncAndTakeErrors();
        });
    }

    void setKeyDownHandler(Handler handler) override { handlers_->keyDown = std::move(handler); }
    void setKeyUpHandler(Handler handler) override { handlers_->keyUp = std::move(handler); }
    bool isActive() const override { return active_->load(); }

private:
    std::weak_ptr<X11HotkeyProvider::Core> core_;
    int id_;
    std::shared_ptr<Handlers> handlers_;
    std::shared_ptr<std::atomic<bool>> active_;
};

} // namespace

X11HotkeyProvider::X11HotkeyProvider()
    : core_(std::make_shared<Core>()) {
    if (!core_->connection.isOpen()) {
        Logger::hotkey().error(
            QStringLiteral("Xサーバーに接続できないため、グローバルホットキーは使用できません"));
        return;
    }
    core_->connection.run([&](Display* display) {
        // Held keys then repeat as presses without the releases in between.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, True, &supported);
    });
    Core* core = core_.get();
    core_->connection.start(
        [core](Display* display, XEvent& event) { core->handleEvent(display, event); });
}

X11HotkeyProvider::~X11HotkeyProvider() = default;

bool X11HotkeyProvider::isAvailable() const {
    return core_->connection.isOpen();
}

std::unique_ptr<HotkeyRegistration> X11HotkeyProvider::registerHotkey(HotkeyKey key,
                                                                      std::uint64_t modifiers) {
    auto handlers = std::make_shared<Handlers>();
    auto active = std::make_shared<std::atomic<bool>>(false);
    if (!core_->connection.isOpen())
        return std::make_unique<X11HotkeyRegistration>(core_, 0, handlers, active);

    const int id = core_->connection.run([&](Display* display) {
        const KeyCode keycode = XKeysymToKeycode(display, X11KeyMapping::keysym(key));
        if (keycode == 0) {
            Logger::hotkey().error(
                QStringLiteral(
                    "キー %s が現在のキーボード配列にないため、ホットキーを登録できません"),
                hotkeyKeyDisplayName(key));
            return 0;
        }
        const unsigned int mask = X11KeyMapping::modifierMask(modifiers);
        for (const auto& [otherId, other] : core_->grabs) {
            // A second grab of ours would silently share, and on release end, the first one.
            if (other.keycode == keycode && other.mask == mask && !other.refused) {
                Logger::hotkey().error(
                    QStringLiteral("ホットキー %s (modifiers=%lu) は既に登録されています"),
                    hotkeyKeyDisplayName(key), modifiers);
                return 0;
            }
        }
        const int newId = core_->nextId++;
        Grab grab{key, modifiers, keycode, mask};
        grab.handlers = handlers;
        grab.active = active;
        if (core_->suspendCount == 0)
            core_->takeGrab(display, grab);
        core_->grabs.emplace(newId, std::move(grab));
        return newId;
    });
    return std::make_unique<X11HotkeyRegistration>(core_, id, handlers, active);
}

void X11HotkeyProvider::suspend() {
    core_->connection.run([&](Display* display) {
        if (core_->suspendCount++ > 0 || !display)
            return;
        for (auto& [id, grab] : core_->grabs) {
            if (grab.grabbed)
                core_->ungrab(display, grab);
        }
        core_->connection.syncAndTakeErrors();
    });
}

void X11HotkeyProvider::resume() {
    core_->connection.run([&](Display* display) {
        if (core_->suspendCount == 0 || --core_->suspendCount > 0 || !display)
            return;
        for (auto& [id, grab] : core_->grabs)
            core_->takeGrab(display, grab);
    });
}

bool X11HotkeyProvider::isSuspended() const {
    return core_->connection.run([&](Display*) { return core_->suspendCount > 0; });
}

} // namespace quillory
