#pragma once

#include "models/RawValueEnum.h"

#include <array>

namespace quillory {

// How the final text reaches the focused application: pasted from the clipboard, or typed as key
// events.
enum class TextInputMethod { Clipboard, Direct };

// "クリップボード経由" or "直接入力": stored and shown.
QString rawValue(TextInputMethod method);

template <> struct RawValueEnum<TextInputMethod> {
    static constexpr std::array cases{TextInputMethod::Clipboard, TextInputMethod::Direct};
};

} // namespace quillory
