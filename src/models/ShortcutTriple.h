#pragma once

#include <cstdint>

namespace quillory {

struct AppSettings;

// One shortcut of the settings record: key code, modifier bits and tap count.
struct ShortcutTriple {
    std::uint32_t keyCode = 0;
    std::uint64_t modifiers = 0;
    std::int64_t tapCount = 1;

    bool operator==(const ShortcutTriple&) const = default;

    static ShortcutTriple pushToTalk(const AppSettings& settings);
    static ShortcutTriple handsFree(const AppSettings& settings);
    static ShortcutTriple pasteLast(const AppSettings& settings);
};

} // namespace quillory
