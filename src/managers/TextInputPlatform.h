#pragma once

#include "platform/FocusedWindow.h"
#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"

#include <chrono>
#include <functional>
#include <memory>

namespace quillory {

// What text input reaches the desktop through: synthesised keys, the clipboard, the focused
// window (a terminal pastes with another chord), a pause between keys and a clock to measure the
// waits by.
struct TextInputPlatform {
    // Blocks the calling thread (the worker) for the given time.
    using Pause = std::function<void(std::chrono::microseconds)>;
    // A monotonic time. Waits are measured on it, not by adding up pauses: every look at the
    // keyboard is a round trip to the X server, which on a loaded machine takes longer than the
    // pause between looks.
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    std::shared_ptr<KeySynthesizer> keys;
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<FocusedWindow> focusedWindow;
    Pause pause;
    Now now;

    // XTest, the Qt clipboard, the X focus, real sleeps and the steady clock.
    static TextInputPlatform system();
};

} // namespace quillory
