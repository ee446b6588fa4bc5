#pragma once

#include <QColor>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QString>

#include <optional>

namespace quillory {

// The tray icon: the white symbol on a filled disc, in the brand gradient or in a given colour
// (red while recording). A tray cannot tell the icon the colour of the panel behind it, so the
// icon brings its own background and reads on dark and light panels alike. Drawn afresh at
// whatever size and device pixel ratio the tray asks for, so it stays crisp from 16 to 64 pixels.
class TrayIconEngine : public QIconEngine {
public:
    TrayIconEngine(QString symbolName, std::optional<QColor> discColor);

    static QIcon icon(const QString& symbolName, std::optional<QColor> discColor);
    // The icon in a square of `side` device pixels.
    static QImage render(const QString& symbolName, std::optional<QColor> discColor, int side);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;

private:
    QString symbolName_;
    std::optional<QColor> discColor_;
};

} // namespace quillory
