/*
 * Supplies the brand icon from the compiled-in Qt resources and applies it, with the desktop file
 * name, application-wide.
 */
#include "app/AppIdentity.h"

#include <QGuiApplication>

namespace quillory {

QIcon AppIdentity::icon() {
    return QIcon(QStringLiteral(":/brand/quillory.svg"));
}

void AppIdentity::apply() {
    QGuiApplication::setWindowIcon(icon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(desktopFileName));
}

} // namespace quillory
