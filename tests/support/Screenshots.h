#pragma once

#include <QString>

class QImage;
class QQuickWindow;
class QRect;

namespace quillory::test {

// Screenshots for looking at by eye, kept only when QUILLORY_SCREENSHOT_DIR names a folder
// (created when missing). Each returns false only when a screenshot was due and could not be
// saved; nothing is grabbed, and nothing waited for, when none is kept. A window or an area is
// taken once its picture has settled (animations and fades run to their end), so a test need not
// wait before it asks for one.
class Screenshots {
public:
    static bool keep(const QImage& image, const QString& name);
    // The window's own contents.
    static bool keep(QQuickWindow& window, const QString& name);
    // An area of the screen, window manager frames included.
    static bool keepScreenArea(const QRect& area, const QString& name);

private:
    // The file for `name`, or empty when screenshots are not kept.
    static QString pathFor(const QString& name);
};

} // namespace quillory::test
