#include "platform/TrayStatusItem.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace quillory {

TrayStatusItem::TrayStatusItem(IconPainter painter)
    : painter_(std::move(painter))
    , tray_(new QSystemTrayIcon()) {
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

void TrayStatusItem::showMessage(const QString& title, const QString& message) {
    // Through the desktop's notification service where there is one, else as the tray's bubble.
    tray_->showMessage(title, message, QSystemTrayIcon::Warning, 10000);
}

void TrayStatusItem::render() {
    if (symbolName_.isEmpty() || !painter_)
        return;
    tray_->setIcon(painter_(symbolName_, tint_));
}

} // namespace quillory
