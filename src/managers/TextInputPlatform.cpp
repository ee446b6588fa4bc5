/*
 * Builds the production text-input platform: X11 key synthesis and focus, the Qt clipboard, a
 * sleeping pause and the steady clock.
 */
#include "managers/TextInputPlatform.h"

#include "platform/QtPasteboard.h"
#include "platform/X11FocusedWindow.h"
#include "platform/X11KeySynthesizer.h"

#include <thread>

namespace quillory {

TextInputPlatform TextInputPlatform::system() {
    // Aggregate initialisation follows the struct's member order, so reordering
    // TextInputPlatform's fields would require reordering these.
    return TextInputPlatform{
        std::make_shared<X11KeySynthesizer>(),
        std::make_shared<QtPasteboard>(),
        std::make_shared<X11FocusedWindow>(),
        [](std::chrono::microseconds d) { std::this_thread::sleep_for(d); },
        [] { return std::chrono::steady_clock::now(); },
    };
}

} // namespace quillory
