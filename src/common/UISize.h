#pragma once

#include <QSizeF>

namespace quillory {

// Layout constants of the floating pill and its neighbours, in points.
struct UISize {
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
