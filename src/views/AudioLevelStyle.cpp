/*
 * Maps a raw level to a bar share and a colour band.
 */
#include "views/AudioLevelStyle.h"

#include <algorithm>
#include <cmath>

namespace quillory {

double AudioLevelStyle::fraction(double level) {
    // This guard is needed because std::clamp would return NaN unchanged.
    if (std::isnan(level))
        return 0;
    return std::clamp(level, 0.0, 1.0);
}

AudioLevelStyle::Tone AudioLevelStyle::tone(double level) {
    const float value = static_cast<float>(fraction(level));
    if (value > 0.8f)
        return TooLoud;
    if (value > 0.5f)
        return Loud;
    return Normal;
}

} // namespace quillory
