#pragma once

#include "models/RawValueEnum.h"

#include <array>

namespace quillory {

// Where partial text is shown while the system recogniser listens: nowhere, in the floating pill,
// or typed live into the target field.
enum class StreamingMode { Off, Floating, Inline };

// "off", "floating" or "inline".
QString rawValue(StreamingMode mode);

template <> struct RawValueEnum<StreamingMode> {
    static constexpr std::array cases{StreamingMode::Off, StreamingMode::Floating,
                                      StreamingMode::Inline};
};

} // namespace quillory
