#pragma once

namespace quillory {

// Where the user left the pill on one screen.
struct RelativePosition {
    // The window's horizontal centre as a fraction of the visible width, from its left edge;
    // 0 to 1.
    double relativeCenterX = 0.5;
    // Points from the bottom of the visible frame to the bottom of the window; never negative.
    double bottomMargin = 0;

    bool operator==(const RelativePosition&) const = default;
};

} // namespace quillory
