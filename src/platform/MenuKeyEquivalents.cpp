#include "platform/MenuKeyEquivalents.h"

#include "models/ModifierFlags.h"
#include "platform/QtLocalKeyMonitor.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QVariant>

namespace quillory {

MenuKeyEquivalents::MenuKeyEquivalents(QMenu& menu)
    : QObject(&menu) {}

void MenuKeyEquivalents::setKey(QAction& action, std::uint32_t keyCode, std::uint64_t modifiers) {
    action.setProperty(keyProperty, QVariant::fromValue<uint>(keyCode));
    action.setProperty(modifiersProperty, QVariant::fromValue<qulonglong>(modifiers));
}

void MenuKeyEquivalents::clearKey(QAction& action) {
    action.setProperty(keyProperty, QVariant());
    action.setProperty(modifiersProperty, QVariant());
}

void MenuKeyEquivalents::install(QMenu& menu) {
    menu.installEventFilter(new MenuKeyEquivalents(menu));
}

bool MenuKeyEquivalents::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* menu = qobject_cast<QMenu*>(watched);
    // The key as a shortcut names it: the physical key, whatever symbol Shift gives it.
    const KeyDownEvent press = QtLocalKeyMonitor::keyDownEvent(*static_cast<QKeyEvent*>(event));
    const std::uint64_t modifiers = press.modifiers & ModifierFlags::shortcutMask;
    // Menus read plain keys as mnemonics and arrows: only combinations are ours.
    if (!menu || modifiers == 0 || !press.keyCode)
        return false;
    for (QAction* action : menu->actions()) {
        const QVariant key = action->property(keyProperty);
        if (!key.isValid() || !action->isEnabled() || key.toUInt() != *press.keyCode ||
            action->property(modifiersProperty).toULongLong() != modifiers)
            continue;
        // As a click does: the menu closes first, then the item acts.
        menu->close();
        action->trigger();
        return true;
    }
    return false;
}

} // namespace quillory
