/*
 * Returns the installed provider if one is set, otherwise an X11 provider made on first use and
 * kept for the process.
 */
#include "platform/GlobalHotkeyProvider.h"

#include "platform/X11HotkeyProvider.h"

#include <atomic>

namespace quillory {

namespace {
// Atomic, so that loads and stores from different threads are well defined.
std::atomic<GlobalHotkeyProvider*> installed{nullptr};
}

GlobalHotkeyProvider& GlobalHotkeyProvider::system() {
    if (auto* provider = installed.load())
        return *provider;
    static X11HotkeyProvider provider;
    return provider;
}

void GlobalHotkeyProvider::setSystem(GlobalHotkeyProvider* provider) {
    installed.store(provider);
}

} // namespace quillory
