#pragma once

#include <QObject>
#include <QSizeF>

namespace quillory {

// Layout constants of the floating pill and its neighbours, in points.
//
// QML reads them from the singleton `UISize` (`UISize.pillExpanded.width`), an instance that
// holds nothing: moc reads a MEMBER through the instance, which for a static member is the
// constant. The QML registration is views/UISizeForeign.h: the module registers the headers of
// views only, and the constants stay here for ScreenPositionTracker.
class UISize : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSizeF pillMinimized MEMBER pillMinimized CONSTANT)
    Q_PROPERTY(QSizeF pillExpanded MEMBER pillExpanded CONSTANT)
    Q_PROPERTY(QSizeF pillWithStreamingText MEMBER pillWithStreamingText CONSTANT)
    Q_PROPERTY(QSizeF pillWithStreamingTextAndDemo MEMBER pillWithStreamingTextAndDemo CONSTANT)
    Q_PROPERTY(double streamingTextMaxHeight MEMBER streamingTextMaxHeight CONSTANT)
    Q_PROPERTY(double streamingTextMaxWidth MEMBER streamingTextMaxWidth CONSTANT)
    Q_PROPERTY(double pillBottomMargin MEMBER pillBottomMargin CONSTANT)
    Q_PROPERTY(double titleBarPadding MEMBER titleBarPadding CONSTANT)
    Q_PROPERTY(double waveformBarWidth MEMBER waveformBarWidth CONSTANT)
    Q_PROPERTY(double waveformBarSpacing MEMBER waveformBarSpacing CONSTANT)

public:
    using QObject::QObject;

    static constexpr QSizeF pillMinimized{60, 10};
    static constexpr QSizeF pillExpanded{100, 24};
    static constexpr QSizeF pillWithStreamingText{460, 180};
    static constexpr QSizeF pillWithStreamingTextAndDemo{460, 214};
    static constexpr double streamingTextMaxHeight = 120;
    static constexpr double streamingTextMaxWidth = 380;
    static constexpr double pillBottomMargin = 40;
    static constexpr double titleBarPadding = 36;
    static constexpr double waveformBarWidth = 3;
    static constexpr double waveformBarSpacing = 2;
};

} // namespace quillory
