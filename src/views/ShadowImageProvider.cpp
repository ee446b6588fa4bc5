/*
 * Renders the shadow nine-patch on demand. requestImage parses the id into a corner radius and a
 * blur radius. render draws an antialiased black rounded square into an alpha plane and blurs it
 * with a separable Gaussian: gaussianKernel builds the weights, then one row pass and one column
 * pass run through blurPass. It writes the result as premultiplied black with that alpha. Both
 * radii are clamped to 64, which bounds the side at 2 × (96 + 64) + 1 = 321 pixels.
 */
#include "views/ShadowImageProvider.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillory {

namespace {

constexpr int kLargestCornerRadius = 64;
constexpr double kLargestBlurRadius = 64;

// Weights for offsets −reach..reach follow exp(−i²/2σ²) and are divided by their sum, so a uniform
// plane keeps its value; blur 8 gives sigma 4, reach 12 and 25 weights.
std::vector<float> gaussianKernel(double sigma, int reach) {
    std::vector<float> kernel(static_cast<size_t>(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[static_cast<size_t>(i + reach)] = static_cast<float>(w);
        sum += w;
    }
    for (float& w : kernel)
        w = static_cast<float>(w / sum);
    return kernel;
}

// One pass of a separable blur over an alpha plane, along rows (step 1) or columns (step width).
void blurPass(const std::vector<float>& from, std::vector<float>& to, int width, int height,
              bool alongRows, const std::vector<float>& kernel) {
    const int reach = static_cast<int>(kernel.size() / 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int sx = alongRows ? x + k : x;
                const int sy = alongRows ? y : y + k;
                // Samples past the edge count as zero instead of repeating the border, so the
                // plane fades toward transparent at its rim.
                if (sx < 0 || sy < 0 || sx >= width || sy >= height)
                    continue;
                sum += from[static_cast<size_t>(sy * width + sx)] *
                       kernel[static_cast<size_t>(k + reach)];
            }
            to[static_cast<size_t>(y * width + x)] = sum;
        }
    }
}

} // namespace

ShadowImageProvider::ShadowImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image) {}

int ShadowImageProvider::extent(double blurRadius) {
    // Written as a negated comparison so that NaN, zero and negative radii all give no margin.
    if (!(blurRadius > 0))
        return 0;
    // Blur 10 gives ceil(15) = 15 pixels; blur 100 is capped at 64 and gives 96.
    return static_cast<int>(std::ceil(1.5 * std::min(blurRadius, kLargestBlurRadius)));
}

QImage ShadowImageProvider::render(int cornerRadius, double blurRadius) {
    const int r = std::clamp(cornerRadius, 0, kLargestCornerRadius);
    // A NaN or infinite radius becomes 0, which gives an unblurred square.
    const double blur =
        std::isfinite(blurRadius) ? std::clamp(blurRadius, 0.0, kLargestBlurRadius) : 0.0;
    const int margin = extent(blur);
    // The side is odd: r = 8 with blur 10 gives margin 15 and side 2 × 23 + 1 = 47, leaving one
    // centre row and column to stretch.
    const int side = 2 * (margin + r) + 1;

    QImage shape(side, side, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(margin, margin, 2 * r + 1, 2 * r + 1), r, r);
    }
    std::vector<float> alpha(static_cast<size_t>(side * side));
    for (int y = 0; y < side; ++y) {
        const uchar* line = shape.constScanLine(y);
        for (int x = 0; x < side; ++x)
            alpha[static_cast<size_t>(y * side + x)] = line[x] / 255.0f;
    }
    if (margin > 0) {
        // Sigma is half the blur radius, and the kernel reaches exactly the margin, three sigma
        // out.
        const auto kernel = gaussianKernel(blur / 2, margin);
        std::vector<float> pass(alpha.size());
        // The rows pass goes into pass and the columns pass goes back into alpha, so the finished
        // blur ends in alpha.
        blurPass(alpha, pass, side, side, true, kernel);
        blurPass(pass, alpha, side, side, false, kernel);
    }

    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            // Clamped because float rounding in the weighted sums can land just outside 0..1.
            const float a = std::clamp(alpha[static_cast<size_t>(y * side + x)], 0.0f, 1.0f);
            line[x] = qRgba(0, 0, 0, static_cast<int>(std::lround(a * 255)));
        }
    }
    return image;
}

QImage ShadowImageProvider::requestImage(const QString& id, QSize* size, const QSize&) {
    const QStringList parts = id.split(u'/');
    // A missing or unparsable part reads as 0; "8/10" gives corner 8 and blur 10. The requested
    // size is ignored, so the image keeps its natural size.
    const int cornerRadius = parts.value(0).toInt();
    const double blurRadius = parts.value(1).toDouble();
    QImage image = render(cornerRadius, blurRadius);
    if (size)
        *size = image.size();
    return image;
}

} // namespace quillory
