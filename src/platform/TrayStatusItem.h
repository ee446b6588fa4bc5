#pragma once

#include "platform/StatusItem.h"

#include <QIcon>
#include <QPointer>

#include <functional>

class QSystemTrayIcon;

namespace quillory {

// The status item as a system tray icon (XEmbed or StatusNotifierItem, as Qt finds). A click
// opens the menu, like the right click does.
class TrayStatusItem : public StatusItem {
public:
    // Draws the tray icon of a symbol (a name of the program's symbol set) on the tint, if any.
    // The views know the program's look; the tray only shows what it is given.
    using IconPainter = std::function<QIcon(const QString& symbolName, std::optional<QColor> tint)>;

    explicit TrayStatusItem(IconPainter painter);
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

    IconPainter painter_;
    QSystemTrayIcon* tray_;
    QPointer<QMenu> menu_;
    QString symbolName_;
    std::optional<QColor> tint_;
};

} // namespace quillory
