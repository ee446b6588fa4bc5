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
};

} // namespace quillory
