/*
 * Computes the pill's drawing numbers as stateless functions: level-bar heights, the loading dots'
 * opacity and scale, the streaming box's scroll-bar size and position, a short loading label and
 * the capsule's colour. Both dot functions rely on circularDistance, so the dots wrap around as a
 * ring, and scrollBarOffset builds on scrollBarHeight.
 */
#include "views/PillMetrics.h"

#include "views/ShadowImageProvider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quillory {

double PillMetrics::barHeight(double level) {
    if (!std::isfinite(level) || level <= 0)
        return 2;
    // Example: level 1 gives 18 and level 0.5 about 14.5; the 0.35 power lifts quiet levels more
    // than loud ones.
    return std::pow(level, 0.35) * 16 + 2;
}

namespace {
int circularDistance(int index, int currentIndex, int dotCount) {
    if (dotCount <= 0)
        return 0;
    // The double modulo folds any current index into 0 to dotCount - 1, negatives included: with 5
    // dots, -1 becomes 4 and 6 becomes 1.
    const int r = ((currentIndex % dotCount) + dotCount) % dotCount;
    const int d = std::abs(index - r);
    // Takes the shorter way round the ring: with 5 dots, index 4 and current 1 are 3 apart one way
    // and 2 the other, so the result is 2.
    return std::min(d, dotCount - d);
}
} // namespace

double PillMetrics::dotOpacity(int index, int currentIndex, int dotCount) {
    switch (circularDistance(index, currentIndex, dotCount)) {
    case 0:
        return 1.0;
    case 1:
        return 0.6;
    default:
        return 0.25;
    }
}

double PillMetrics::dotScale(int index, int currentIndex, int dotCount) {
    return circularDistance(index, currentIndex, dotCount) == 0 ? 1.2 : 1.0;
}

bool PillMetrics::needsScroll(double contentHeight, double viewportHeight) {
    // The 1-point slack keeps small rounding differences from showing a scroll bar.
    return contentHeight > viewportHeight + 1;
}

double PillMetrics::scrollBarHeight(double contentHeight, double viewportHeight) {
    if (!(contentHeight > 0) || !std::isfinite(contentHeight) || !std::isfinite(viewportHeight))
        return 0;
    // The bar is proportional to the visible share, with a 20-point floor: viewport 100 and
    // content 400 give 25, while content 2000 gives 5, which is raised to 20.
    const double height = std::max(viewportHeight / contentHeight * viewportHeight, 20.0);
    // Never taller than the track it runs in.
    return viewportHeight > 0 ? std::min(height, viewportHeight) : height;
}

double PillMetrics::scrollBarOffset(double contentHeight, double viewportHeight,
                                    double scrollOffset) {
    if (!(contentHeight > viewportHeight) || !std::isfinite(scrollOffset))
        return 0;
    // Clamping keeps the bar in its track during overscroll: offset 150 with content 400 and
    // viewport 100 gives progress 0.5, and the bar's top lands at (100 - 25) × 0.5 = 37.5.
    const double progress = std::clamp(scrollOffset / (contentHeight - viewportHeight), 0.0, 1.0);
    return std::max(0.0, viewportHeight - scrollBarHeight(contentHeight, viewportHeight)) *
           progress;
}

QString PillMetrics::shortStatus(const QString& status) {
    // The download test comes first, so a status containing both words reads as downloading; any
    // other status reads as loading.
    if (status.contains(QStringLiteral("ダウンロード")))
        return QStringLiteral("ダウンロード中...");
    if (status.contains(QStringLiteral("完了")))
        return QStringLiteral("準備完了");
    return QStringLiteral("読み込み中...");
}

QColor PillMetrics::pillBackgroundColor(const QString& stateName, bool expanded) {
    if (stateName == QStringLiteral("loading"))
        return QColor::fromRgbF(0.1f, 0.1f, 0.2f);
    if (stateName == QStringLiteral("blocked"))
        return QColor::fromRgbF(0.3f, 0.15f, 0.1f);
    return expanded ? QColor::fromRgbF(0.15f, 0.15f, 0.15f) : QColor::fromRgbF(0.3f, 0.3f, 0.3f);
}

int PillMetrics::shadowExtent(double blurRadius) {
    return ShadowImageProvider::extent(blurRadius);
}

} // namespace quillory
