#pragma once

#include <QPointF>
#include <QRectF>

namespace quillory {

// A rectangle in bottom-up global coordinates: origin at the bottom-left corner of the primary
// screen, y upward. The window placement rules are stated in these terms; BottomUpRect keeps
// their "min y is the bottom edge" meaning explicit instead of reusing QRectF's top/bottom.
struct BottomUpRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double midX() const { return x + width / 2; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double midY() const { return y + height / 2; }
    double maxY() const { return y + height; }
    bool operator==(const BottomUpRect&) const = default;
};

// The flip between Qt's global coordinates (origin top-left, y downward) and bottom-up ones.
// `primaryBottom` is the y, in Qt's coordinates, of the primary screen's bottom edge: the line
// that is y = 0 bottom-up.
class GlobalCoordinates {
public:
    explicit GlobalCoordinates(double primaryBottom)
        : primaryBottom_(primaryBottom) {}
    // From the primary screen's frame in Qt's coordinates.
    static GlobalCoordinates forPrimaryFrame(const QRectF& primaryFrame) {
        return GlobalCoordinates(primaryFrame.y() + primaryFrame.height());
    }

    BottomUpRect toBottomUp(const QRectF& rect) const {
        return {rect.x(), primaryBottom_ - (rect.y() + rect.height()), rect.width(), rect.height()};
    }
    QRectF toQt(const BottomUpRect& rect) const {
        return {rect.x, primaryBottom_ - (rect.y + rect.height), rect.width, rect.height};
    }
    QPointF toBottomUp(QPointF point) const { return {point.x(), primaryBottom_ - point.y()}; }

private:
    double primaryBottom_;
};

} // namespace quillory
