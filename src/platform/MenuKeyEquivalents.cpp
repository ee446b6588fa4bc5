#include "platform/MenuKeyEquivalents.h"

#include "platform/QtModifierFlags.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QVariant>

namespace quillory {

MenuKeyEquivalents::MenuKeyEquivalents(QMenu& menu)
    : QObject(&menu) {}

void MenuKeyEquivalents::setKey(QAction& action, const QString& key, std::uint64_t modifiers) {
    action.setProperty(keyProperty, key);
    action.setProperty(modifiersProperty, QVariant::fromValue<qulonglong>(modifiers));
}

void MenuKeyEquivalents::install(QMenu& menu) {
    menu.installEventFilter(new MenuKeyEquivalents(menu));
}

bool MenuKeyEquivalents::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* menu = qobject_cast<QMenu*>(watched);
    const auto* press = static_cast<QKeyEvent*>(event);
    const std::uint64_t modifiers = QtModifierFlags::fromQt(press->modifiers());
    // Menus read plain keys as mnemonics and arrows: only combinations are ours.
    if (!menu || modifiers == 0)
        return false;
    for (QAction* action : menu->actions()) {
        const QString key = action->property(keyProperty).toString();
        if (key.size() != 1 || !action->isEnabled() ||
            action->property(modifiersProperty).toULongLong() != modifiers)
            continue;
        // Qt numbers the keys of printable characters by their upper-case code.
        if (press->key() != static_cast<int>(key.at(0).toUpper().unicode()))
            continue;
        // As a click does: the menu closes first, then the item acts.
        menu->close();
        action->trigger();
        return true;
    }
    return false;
}

} // namespace quillory
