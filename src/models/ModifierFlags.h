#pragma once

#include <cstdint>

namespace quillory {

// Bits of the modifier value stored with each shortcut (a stored format: the settings record keeps
// these numbers as they are).
struct ModifierFlags {
    static constexpr std::uint64_t capsLock = 0x10000;
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t command = 0x100000;
    static constexpr std::uint64_t numericPad = 0x200000;
    static constexpr std::uint64_t help = 0x400000;
    static constexpr std::uint64_t function = 0x800000;

    // The modifiers a global shortcut can carry.
    static constexpr std::uint64_t hotkeyMask = shift | control | option | command;
    // The modifiers a captured shortcut keeps.
    static constexpr std::uint64_t shortcutMask = hotkeyMask | function;
};

} // namespace quillory
