#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QMenu;

namespace quillory {

// The program's item in the system's status area (the tray on this platform): a symbol, an
// optional tint, and a menu. The real one is platform/TrayStatusItem; tests use a fake.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    // False when the item cannot show an image (nothing to draw into); it still takes a menu.
    virtual bool hasButton() const = 0;
    // The symbol (a name of SymbolIcons) at `pointSize`, and the text that names the item for
    // assistive tools and tooltips.
    virtual void setImage(const QString& symbolName, double pointSize,
                          const QString& accessibilityDescription) = 0;
    // A tint for the item (the tray draws it as the symbol's background); none gives the
    // normal look.
    virtual void setContentTint(std::optional<QColor> tint) = 0;
    // The menu the item opens; not owned.
    virtual void setMenu(QMenu* menu) = 0;
    // A desktop notification coming from the item.
    virtual void showMessage(const QString& title, const QString& message) = 0;
};

} // namespace quillory
