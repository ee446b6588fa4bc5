/*
 * Finds the screen under a point by scanning the list in order.
 */
#include "common/ScreenEnvironment.h"

namespace quillory {

std::optional<ScreenDescription>
ScreenEnvironment::screenContaining(const QList<ScreenDescription>& screens, QPointF point) {
    for (const auto& screen : screens) {
        const QRectF& f = screen.frame;
        // Right and bottom edges are excluded, so an edge that two adjacent screens share belongs
        // only to the screen that starts there.
        if (point.x() >= f.x() && point.x() < f.x() + f.width() && point.y() >= f.y() &&
            point.y() < f.y() + f.height())
            return screen;
    }
    return std::nullopt;
}

} // namespace quillory
