#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>

namespace quillory {

// One screen as the views place windows on it, in Qt's global coordinates (device-independent
// pixels, origin top-left, y downward).
struct ScreenDescription {
    // Identity of the screen while it is connected (the QScreen's address for real screens).
    std::uintptr_t id = 0;
    QString name;
    // The whole screen.
    QRectF frame;
    // The screen less panels and docks (QScreen::availableGeometry).
    QRectF visibleFrame;

    bool operator==(const ScreenDescription&) const = default;
};

} // namespace quillory
