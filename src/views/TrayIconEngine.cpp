#include "views/TrayIconEngine.h"

#include "views/SettingsColors.h"
#include "views/SymbolIcons.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillory {

namespace {
// Sizes trays commonly ask for; any other is drawn on request as well.
const QList<QSize> kTraySizes = {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};

// The waveform as five bars of whole pixels (heights 1 : 2 : 3 : 2 : 1, gaps as wide as the
// bars, centred), so it stays sharp at 16 pixels where the icon font's glyph blurs into a blot.
void drawWaveform(QPainter& painter, int side) {
    const int bar = std::max(1, static_cast<int>(std::lround(side / 18.0)));
    const double tallest = side * 0.56;
    const double shares[] = {1.0 / 3, 2.0 / 3, 1.0, 2.0 / 3, 1.0 / 3};
    int x = (side - 9 * bar) / 2;
    for (const double share : shares) {
        // A height of the side's parity centres the bar on whole pixels.
        int height = static_cast<int>(std::lround(tallest * share));
        if ((side - height) % 2 != 0)
            ++height;
        const QRectF rect(x, (side - height) / 2, bar, height);
        const double round = bar >= 2 ? bar / 2.0 : 0;
        painter.drawRoundedRect(rect, round, round);
        x += 2 * bar;
    }
}

} // namespace

TrayIconEngine::TrayIconEngine(QString symbolName, std::optional<QColor> discColor)
    : symbolName_(std::move(symbolName))
    , discColor_(discColor) {}

QIcon TrayIconEngine::icon(const QString& symbolName, std::optional<QColor> discColor) {
    return QIcon(new TrayIconEngine(symbolName, discColor));
}

QImage TrayIconEngine::render(const QString& symbolName, std::optional<QColor> discColor,
                              int side) {
    side = std::max(side, 1);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The disc fills the square but for a hair, so its smoothed rim is not cut by the edge.
    const double inset = std::max(0.5, side / 32.0);
    const QRectF disc(inset, inset, side - 2 * inset, side - 2 * inset);
    if (discColor) {
        painter.setBrush(*discColor);
    } else {
        QLinearGradient gradient(disc.topLeft(), disc.topRight());
        gradient.setColorAt(0, SettingsColors::brandBlue.toQColor());
        gradient.setColorAt(1, SettingsColors::brandPurple.toQColor());
        painter.setBrush(gradient);
    }
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(disc);

    painter.setBrush(Qt::white);
    if (symbolName == QLatin1String("waveform")) {
        drawWaveform(painter, side);
    } else if (const QString glyph = SymbolIcons::glyph(symbolName); !glyph.isEmpty()) {
        QFont font(SymbolIcons::fontFamily());
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(side * 0.625))));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, glyph);
    }
    return image;
}

void TrayIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int side = std::min(rect.width(), rect.height());
    QImage image = render(symbolName_, discColor_, static_cast<int>(std::lround(side * ratio)));
    image.setDevicePixelRatio(ratio);
    const QPoint origin(rect.x() + (rect.width() - side) / 2,
                        rect.y() + (rect.height() - side) / 2);
    painter->drawImage(origin, image);
}

QPixmap TrayIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return scaledPixmap(size, mode, state, 1.0);
}

// `size` is in device pixels already (QIcon multiplies by the scale before asking).
QPixmap TrayIconEngine::scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) {
    QPixmap pixmap =
        QPixmap::fromImage(render(symbolName_, discColor_, std::min(size.width(), size.height())));
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

QList<QSize> TrayIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    return kTraySizes;
}

QIconEngine* TrayIconEngine::clone() const {
    return new TrayIconEngine(symbolName_, discColor_);
}

QString TrayIconEngine::key() const {
    return QStringLiteral("QuilloryTrayIcon");
}

} // namespace quillory
