#pragma once

#include "platform/GlobalHotkeyProvider.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace quillory::test {

// Global shortcuts without a desktop: registrations are remembered, and the test presses and
// releases combinations by hand. Handlers run synchronously, as on the main thread.
class FakeGlobalHotkeyProvider : public GlobalHotkeyProvider {
public:
    struct Combination {
        HotkeyKey key;
        std::uint64_t modifiers;
        bool operator==(const Combination&) const = default;
        auto operator<=>(const Combination&) const = default;
    };

    class Registration : public HotkeyRegistration {
    public:
        Registration(FakeGlobalHotkeyProvider& provider, Combination combination, bool active)
            : provider_(provider)
            , combination_(combination)
            , active_(active) {}
        ~Registration() override { std::erase(provider_.live_, this); }
        void setKeyDownHandler(Handler handler) override { keyDown_ = std::move(handler); }
        void setKeyUpHandler(Handler handler) override { keyUp_ = std::move(handler); }
        bool isActive() const override { return active_ && !provider_.isSuspended(); }
        const Combination& combination() const { return combination_; }

    private:
        friend class FakeGlobalHotkeyProvider;
        FakeGlobalHotkeyProvider& provider_;
        Combination combination_;
        bool active_;
        Handler keyDown_;
        Handler keyUp_;
    };

    std::unique_ptr<HotkeyRegistration> registerHotkey(HotkeyKey key,
                                                       std::uint64_t modifiers) override {
        const Combination combination{key, modifiers};
        history.push_back(combination);
        auto registration =
            std::make_unique<Registration>(*this, combination, !refused.contains(combination));
        live_.push_back(registration.get());
        return registration;
    }
    void suspend() override { ++suspendCount_; }
    void resume() override {
        if (suspendCount_ > 0)
            --suspendCount_;
    }
    bool isSuspended() const override { return suspendCount_ > 0; }

    // Combinations registered now, oldest first.
    std::vector<Combination> live() const {
        std::vector<Combination> result;
        for (const auto* registration : live_)
            result.push_back(registration->combination());
        return result;
    }

    // Presses or releases a combination; false when no active registration holds it.
    bool press(HotkeyKey key, std::uint64_t modifiers) { return fire(key, modifiers, true); }
    bool release(HotkeyKey key, std::uint64_t modifiers) { return fire(key, modifiers, false); }

    // Every registerHotkey call, in order.
    std::vector<Combination> history;
    // Combinations "another client" holds: registering them gives an inactive registration.
    std::set<Combination> refused;

private:
    bool fire(HotkeyKey key, std::uint64_t modifiers, bool down) {
        for (auto* registration : live_) {
            if (registration->combination() == Combination{key, modifiers} &&
                registration->isActive()) {
                const auto handler = down ? registration->keyDown_ : registration->keyUp_;
                if (handler)
                    handler();
                return true;
            }
        }
        return false;
    }

    std::vector<Registration*> live_;
    int suspendCount_ = 0;
};

} // namespace quillory::test
