/*
 * Hands the fixed sizes and spacings of UISize to QML as read-only properties of a singleton that
 * holds no state of its own. Each getter returns the UISize member of the same name. Every
 * property is CONSTANT and has no notify signal, so a QML binding reads it once and is never
 * re-evaluated.
 */
#pragma once

#include "common/UISize.h"

#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// UISize as seen from QML (`UISize.pillExpanded.width`).
class UISizeSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(UISize)
    QML_SINGLETON
    Q_PROPERTY(QSizeF pillMinimized READ pillMinimized CONSTANT)
    Q_PROPERTY(QSizeF pillExpanded READ pillExpanded CONSTANT)
    Q_PROPERTY(QSizeF pillWithStreamingText READ pillWithStreamingText CONSTANT)
    Q_PROPERTY(QSizeF pillWithStreamingTextAndDemo READ pillWithStreamingTextAndDemo CONSTANT)
    Q_PROPERTY(double streamingTextMaxHeight READ streamingTextMaxHeight CONSTANT)
    Q_PROPERTY(double streamingTextMaxWidth READ streamingTextMaxWidth CONSTANT)
    Q_PROPERTY(double pillBottomMargin READ pillBottomMargin CONSTANT)
    Q_PROPERTY(double titleBarPadding READ titleBarPadding CONSTANT)
    Q_PROPERTY(double waveformBarWidth READ waveformBarWidth CONSTANT)
    Q_PROPERTY(double waveformBarSpacing READ waveformBarSpacing CONSTANT)

public:
    using QObject::QObject;

    // The four pill sizes reach QML as size values, while the lengths below reach it as plain
    // numbers.
    QSizeF pillMinimized() const { return UISize::pillMinimized; }
    QSizeF pillExpanded() const { return UISize::pillExpanded; }
    QSizeF pillWithStreamingText() const { return UISize::pillWithStreamingText; }
    QSizeF pillWithStreamingTextAndDemo() const { return UISize::pillWithStreamingTextAndDemo; }
    double streamingTextMaxHeight() const { return UISize::streamingTextMaxHeight; }
    double streamingTextMaxWidth() const { return UISize::streamingTextMaxWidth; }
    double pillBottomMargin() const { return UISize::pillBottomMargin; }
    double titleBarPadding() const { return UISize::titleBarPadding; }
    double waveformBarWidth() const { return UISize::waveformBarWidth; }
    double waveformBarSpacing() const { return UISize::waveformBarSpacing; }
};

} // namespace quillory
