#pragma once

#include "managers/StatusItem.h"

#include <QPointer>

class QSystemTrayIcon;

namespace quillory {

// The status item as a system tray icon (XEmbed or StatusNotifierItem, as Qt finds). A click
// opens the menu, like the right click does.
class TrayStatusItem : public StatusItem {
public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    bool hasButton() const override { return true; }
    void setImage(const QString& symbolName, double pointSize,
                  const QString& accessibilityDescription) override;
    void setContentTint(std::optional<QColor> tint) override;
    void setMenu(QMenu* menu) override;
    void showMessage(const QString& title, const QString& message) override;

    QSystemTrayIcon* trayIcon() const { return tray_; }

private:
    void render();

    QSystemTrayIcon* tray_;
    QPointer<QMenu> menu_;
    QString symbolName_;
    std::optional<QColor> tint_;
};

} // namespace quillory
