#include "platform/TrayStatusItem.h"

#include "views/SymbolIcons.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>

namespace quillory {

std::unique_ptr<StatusItem> StatusItem::createSystemItem() {
    return std::make_unique<TrayStatusItem>();
}

TrayStatusItem::TrayStatusItem()
    : tray_(new QSystemTrayIcon()) {
    QObject::connect(tray_, &QSystemTrayIcon::activated, tray_,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && menu_)
                             menu_->popup(QCursor::pos());
                     });
}

TrayStatusItem::~TrayStatusItem() {
    delete tray_;
}

void TrayStatusItem::setImage(const QString& symbolName, double,
                              const QString& accessibilityDescription) {
    // Trays choose the icon's size themselves; the symbol fills the icon as it fills the
    // menu-bar button of its design size.
    symbolName_ = symbolName;
    tray_->setToolTip(accessibilityDescription);
    render();
    if (!tray_->isVisible())
        tray_->show();
}

void TrayStatusItem::setContentTint(std::optional<QColor> tint) {
    tint_ = tint;
    render();
}

void TrayStatusItem::setMenu(QMenu* menu) {
    menu_ = menu;
    tray_->setContextMenu(menu);
}

void TrayStatusItem::render() {
    if (symbolName_.isEmpty())
        return;
    const QColor color =
        tint_.value_or(QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText));
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(SymbolIcons::pixmap(symbolName_, size, color));
    tray_->setIcon(icon);
}

} // namespace quillory
