#include "platform/QtLocalKeyMonitor.h"

#include "models/HotkeyKeyTable.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <array>
#include <utility>

namespace quillory {

namespace {

constexpr std::array<std::pair<int, HotkeyKey>, 29> qtKeys{{
    {Qt::Key_A, HotkeyKey::A},           {Qt::Key_S, HotkeyKey::S},
    {Qt::Key_D, HotkeyKey::D},           {Qt::Key_F, HotkeyKey::F},
    {Qt::Key_H, HotkeyKey::H},           {Qt::Key_G, HotkeyKey::G},
    {Qt::Key_Z, HotkeyKey::Z},           {Qt::Key_X, HotkeyKey::X},
    {Qt::Key_C, HotkeyKey::C},           {Qt::Key_V, HotkeyKey::V},
    {Qt::Key_B, HotkeyKey::B},           {Qt::Key_Q, HotkeyKey::Q},
    {Qt::Key_W, HotkeyKey::W},           {Qt::Key_E, HotkeyKey::E},
    {Qt::Key_R, HotkeyKey::R},           {Qt::Key_Y, HotkeyKey::Y},
    {Qt::Key_T, HotkeyKey::T},           {Qt::Key_O, HotkeyKey::O},
    {Qt::Key_U, HotkeyKey::U},           {Qt::Key_I, HotkeyKey::I},
    {Qt::Key_P, HotkeyKey::P},           {Qt::Key_Return, HotkeyKey::Return},
    {Qt::Key_L, HotkeyKey::L},           {Qt::Key_J, HotkeyKey::J},
    {Qt::Key_K, HotkeyKey::K},           {Qt::Key_N, HotkeyKey::N},
    {Qt::Key_M, HotkeyKey::M},           {Qt::Key_Space, HotkeyKey::Space},
    {Qt::Key_Escape, HotkeyKey::Escape},
}};

} // namespace

QtLocalKeyMonitor::QtLocalKeyMonitor(KeyEventMonitorProvider::LocalHandler handler)
    : handler_(std::move(handler)) {
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

QtLocalKeyMonitor::~QtLocalKeyMonitor() {
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

std::optional<std::uint32_t> QtLocalKeyMonitor::virtualKeyCode(int qtKey) {
    for (const auto& [key, hotkey] : qtKeys) {
        if (key == qtKey)
            return HotkeyKeyTable::virtualKeyCode(hotkey);
    }
    return std::nullopt;
}

KeyDownEvent QtLocalKeyMonitor::keyDownEvent(const QKeyEvent& event) {
    return KeyDownEvent{virtualKeyCode(event.key()), event.isAutoRepeat()};
}

bool QtLocalKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    // A press reaches its window first and is then passed on to widgets or items, each time
    // through this filter; looking at the window's delivery alone sees every press once, and
    // swallowing it there keeps it from every control.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType() || !handler_)
        return false;
    // A copy: the handler may remove this monitor.
    const auto handler = handler_;
    return handler(keyDownEvent(*static_cast<QKeyEvent*>(event)));
}

} // namespace quillory
