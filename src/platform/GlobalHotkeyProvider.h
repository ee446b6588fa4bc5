#pragma once

#include "models/HotkeyKey.h"
#include "platform/HotkeyRegistration.h"

#include <cstdint>
#include <memory>

namespace quillory {

// Registers system-wide keyboard shortcuts. Used on the main thread.
class GlobalHotkeyProvider {
public:
    virtual ~GlobalHotkeyProvider() = default;

    // `modifiers` are stored modifier bits; only shift, control, option and command are used.
    // A refusal is logged and gives an inactive registration. The registration must not outlive
    // the provider.
    virtual std::unique_ptr<HotkeyRegistration> registerHotkey(HotkeyKey key,
                                                               std::uint64_t modifiers) = 0;

    // Releases every combination while keeping the registrations, so that keys we would otherwise
    // swallow (our own shortcuts, while the user records a new one) reach the program's windows;
    // resume() takes them again. Calls nest.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual bool isSuspended() const = 0;

    // The provider of the desktop session (X11), created on first use; tests may install another.
    static GlobalHotkeyProvider& system();
    // Installs `provider` (not owned) as system(); nullptr restores the real one.
    static void setSystem(GlobalHotkeyProvider* provider);
};

} // namespace quillory
