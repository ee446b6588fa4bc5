#include "platform/TrayStatusItem.h"

#include "views/TrayIconEngine.h"

#include <QCursor>
#include <QMenu>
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

void TrayStatusItem::showMessage(const QString& title, const QString& message) {
    // Through the desktop's notification service where there is one, else as the tray's bubble.
    tray_->showMessage(title, message, QSystemTrayIcon::Warning, 10000);
}

// The symbol in white on a disc of the brand gradient, or of the tint while one is set: a tray
// cannot tell the icon its panel's colour, so the icon brings a background that reads on any.
void TrayStatusItem::render() {
    if (symbolName_.isEmpty())
        return;
    tray_->setIcon(TrayIconEngine::icon(symbolName_, tint_));
}

} // namespace quillory
