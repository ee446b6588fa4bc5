#pragma once

#include <QObject>

class QMenu;

namespace quillory {

// Types a menu's window as a popup menu (_NET_WM_WINDOW_TYPE_POPUP_MENU) on X11, so that window
// managers, compositors and accessibility tools treat it as the menu it is. Qt 6 leaves a menu's
// window typed as a normal window, and applies the menu type only when the attribute is set
// while the window exists: it is set anew each time the menu is about to be shown, since the menu
// may get a new window for each showing. Main thread only.
class PopupMenuWindowType : public QObject {
    Q_OBJECT
public:
    // Applies from the menu's next showing on; the filter lives with the menu.
    static void install(QMenu& menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PopupMenuWindowType(QMenu& menu);
};

} // namespace quillory
