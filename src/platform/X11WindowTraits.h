#pragma once

#include <QRegion>

class QWindow;

namespace quillory {

// What the pill's window needs of the X server beyond Qt: to be shown on every workspace, to
// let clicks outside its visible parts through, and to know whether a compositor draws
// transparency. Every call does nothing off X11 (offscreen tests).
class X11WindowTraits {
public:
    static bool isAvailable();
    // Asks the window manager to show the (mapped) window on every workspace.
    static void makeSticky(QWindow& window);
    // Keeps the window out of taskbars and pagers, or lets it in again; works before and after
    // the window is shown.
    static void setSkipTaskbar(QWindow& window, bool skip);
    // Limits where the window takes pointer input to `region` (empty: nowhere).
    static void setInputRegion(QWindow& window, const QRegion& region);
    // True when a compositing manager runs on the window's screen (transparency is drawn).
    static bool isCompositing();
};

} // namespace quillory
