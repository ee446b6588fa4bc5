#pragma once

#include "views/SrgbColor.h"

namespace quillory {

// The palette shared by the settings window, the pages and the pill. These colours do not follow
// the light or dark appearance; views that need both give both themselves.
struct SettingsColors {
    static constexpr SrgbColor primary{0.231, 0.51, 0.965, 1};
    static constexpr SrgbColor success{0.063, 0.725, 0.506, 1};
    static constexpr SrgbColor brandBlue{0.231, 0.51, 0.965, 1};
    static constexpr SrgbColor brandPurple{0.545, 0.361, 0.965, 1};
    // The header gradient starts on the brand blue itself.
    static constexpr SrgbColor brandPurpleStart = brandBlue;
    static constexpr SrgbColor brandPurpleMid{0.388, 0.436, 0.965, 1};

    // The pill's dark surfaces: the expanded card, the caption capsule, and the card's outline,
    // a gradient from the brand blue to the brand purple.
    static constexpr SrgbColor pillBackground{0.06, 0.06, 0.1, 0.85};
    static constexpr SrgbColor pillCaptionBackground{0.15, 0.15, 0.15, 0.85};
    static constexpr SrgbColor pillOutlineStart = brandBlue.withOpacity(0.5);
    static constexpr SrgbColor pillOutlineEnd = brandPurple.withOpacity(0.4);
    // The dark code block of the language-model setup guide.
    static constexpr SrgbColor codeBackground{0.15, 0.15, 0.15, 1};
    // White on those dark surfaces and on the brand gradient, from text down to a faint ring.
    static constexpr SrgbColor onDarkText{1, 1, 1, 0.9};
    static constexpr SrgbColor onDarkSecondary{1, 1, 1, 0.7};
    static constexpr SrgbColor onDarkScrollThumb{1, 1, 1, 0.3};
    static constexpr SrgbColor onDarkButtonFill{1, 1, 1, 0.15};
    static constexpr SrgbColor onBrandRing{1, 1, 1, 0.1};
};

} // namespace quillory
