// The tray icon reads on any panel: an opaque disc (brand gradient, or red while recording) that
// stands out from black and from white alike, the white symbol on it, and every size a tray asks
// for drawn at its own pixel size rather than scaled.
#include "views/TrayIconEngine.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace quillory;

namespace {

double luminance(QColor c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast ratio of two opaque colours, 1 to 21.
double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST(TrayIconEngine, OpaqueDiscThatStandsOutFromDarkAndLightPanelsAtEverySize) {
    const std::optional<QColor> discs[] = {std::nullopt, QColor(255, 59, 48)};
    for (const auto& disc : discs) {
        const QIcon icon = TrayIconEngine::icon(QStringLiteral("waveform"), disc);
        for (const int size : {16, 22, 24, 32, 48, 64}) {
            for (const qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE(testing::Message() << size << "@" << ratio << (disc ? " red" : ""));
                const QImage image = icon.pixmap(QSize(size, size), ratio).toImage();
                const int side = qRound(size * ratio);
                ASSERT_EQ(image.size(), QSize(side, side));
                // Left and right of the symbol, halfway up: the disc, opaque.
                for (const double at : {0.12, 0.88}) {
                    const QColor c = image.pixelColor(qRound(side * at), side / 2);
                    EXPECT_EQ(c.alpha(), 255) << at;
                    EXPECT_GE(contrast(c, Qt::black), 3.0) << c.name().toStdString();
                    EXPECT_GE(contrast(c, Qt::white), 3.0) << c.name().toStdString();
                }
                // The symbol in white, in the middle.
                int white = 0;
                for (int y = side / 4; y < side * 3 / 4; ++y) {
                    for (int x = side / 4; x < side * 3 / 4; ++x)
                        white += image.pixelColor(x, y).lightness() > 240 ? 1 : 0;
                }
                EXPECT_GT(white, side * side / 32);
                // Corners stay clear: the disc is round.
                EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
            }
        }
    }
}
