#pragma once

#include "platform/FocusedWindow.h"
#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"

#include <chrono>
#include <functional>
#include <memory>

namespace quillory {

// What text input reaches the desktop through: synthesised keys, the clipboard, the focused
// window (a terminal pastes with another chord) and a pause between keys.
struct TextInputPlatform {
    // Blocks the calling thread (the worker) for the given time.
    using Pause = std::function<void(std::chrono::microseconds)>;

    std::shared_ptr<KeySynthesizer> keys;
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<FocusedWindow> focusedWindow;
    Pause pause;

    // XTest, the Qt clipboard, the X focus and real sleeps.
    static TextInputPlatform system();
};

} // namespace quillory
