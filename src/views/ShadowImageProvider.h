#pragma once

#include <QImage>
#include <QQuickImageProvider>

namespace quillory {

// Soft shadows of rounded rectangles for every scene-graph backend (the software one included,
// which draws no shader effects), at the cost of one tiny image each: a rounded square in black,
// blurred once and stretched as a nine-patch over the shape (the QML `SoftShadow`). Served as
// "image://shadow/<corner radius>/<blur radius>".
class ShadowImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* id = "shadow";

    ShadowImageProvider();

    // How far the blur reaches beyond the shape: three standard deviations, the deviation being
    // half the blur radius (as CSS and the design tools count a shadow's radius).
    static int extent(double blurRadius);
    // The nine-patch: a (2r + 1)-pixel rounded square with corner radius r, blurred, centred in
    // a border of extent(blurRadius); its four borders are extent + r wide.
    static QImage render(int cornerRadius, double blurRadius);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace quillory
