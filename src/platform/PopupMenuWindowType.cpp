#include "platform/PopupMenuWindowType.h"

#include <QEvent>
#include <QMenu>

namespace quillory {

PopupMenuWindowType::PopupMenuWindowType(QMenu& menu)
    : QObject(&menu) {}

void PopupMenuWindowType::install(QMenu& menu) {
    menu.setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu);
    menu.installEventFilter(new PopupMenuWindowType(menu));
}

bool PopupMenuWindowType::eventFilter(QObject* watched, QEvent* event) {
    // The window exists by the time it is about to be shown, and is not mapped yet.
    if (event->type() == QEvent::Show) {
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            menu->setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu, false);
            menu->setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu, true);
        }
    }
    return false;
}

} // namespace quillory
