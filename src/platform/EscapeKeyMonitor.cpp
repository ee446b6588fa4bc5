/*
 * Installs a local and a global key-down monitor for Escape and forwards non-repeated presses to
 * one handler. The callbacks hold a weak pointer to a shared cell holding this, so a callback that
 * arrives after destruction finds it expired and does nothing.
 */
#include "platform/EscapeKeyMonitor.h"

#include "common/Logger.h"

namespace quillory {

EscapeKeyMonitor::EscapeKeyMonitor(KeyEventMonitorProvider& provider)
    : provider_(provider)
    , self_(std::make_shared<EscapeKeyMonitor*>(this)) {}

EscapeKeyMonitor::~EscapeKeyMonitor() {
    stop();
}

void EscapeKeyMonitor::start(std::function<void()> handler) {
    // Drops the earlier monitors and handler first, so a second start never leaves two pairs
    // installed.
    stop();
    onEscapePressed_ = std::move(handler);

    std::weak_ptr<EscapeKeyMonitor*> weak = self_;
    // Escape presses in our own windows, repeats included, are swallowed; only a first press calls
    // the handler.
    localMonitor_ = provider_.addLocalKeyDownMonitor([weak](const KeyDownEvent& event) {
        if (event.keyCode != escapeKeyCode)
            return false;
        if (auto self = weak.lock(); self && !event.isRepeat)
            (*self)->escapePressed();
        // Swallowed even when nobody handles it any more.
        return true;
    });
    globalMonitor_ = provider_.addGlobalKeyDownMonitor([weak](const KeyDownEvent& event) {
        if (event.keyCode != escapeKeyCode || event.isRepeat)
            return;
        if (auto self = weak.lock())
            (*self)->escapePressed();
    });
    Logger::recording().debug(QStringLiteral("エスケープキー監視を開始しました"));
}

void EscapeKeyMonitor::stop() {
    localMonitor_.reset();
    globalMonitor_.reset();
    onEscapePressed_ = nullptr;
}

void EscapeKeyMonitor::escapePressed() {
    // A copy: the handler usually stops this monitor.
    if (const auto handler = onEscapePressed_)
        handler();
}

} // namespace quillory
