#include "models/HotkeyKeyTable.h"

#include <array>

namespace quillory {

namespace {

struct Entry {
    std::uint32_t code;
    HotkeyKey key;
};

// Codes that are absent (10, 18-30, 33, 39, 41-44, 47, 48, 50-52) have no key here.
constexpr std::array<Entry, 29> entries{{
    {0, HotkeyKey::A},       {1, HotkeyKey::S},       {2, HotkeyKey::D},  {3, HotkeyKey::F},
    {4, HotkeyKey::H},       {5, HotkeyKey::G},       {6, HotkeyKey::Z},  {7, HotkeyKey::X},
    {8, HotkeyKey::C},       {9, HotkeyKey::V},       {11, HotkeyKey::B}, {12, HotkeyKey::Q},
    {13, HotkeyKey::W},      {14, HotkeyKey::E},      {15, HotkeyKey::R}, {16, HotkeyKey::Y},
    {17, HotkeyKey::T},      {31, HotkeyKey::O},      {32, HotkeyKey::U}, {34, HotkeyKey::I},
    {35, HotkeyKey::P},      {36, HotkeyKey::Return}, {37, HotkeyKey::L}, {38, HotkeyKey::J},
    {40, HotkeyKey::K},      {45, HotkeyKey::N},      {46, HotkeyKey::M}, {49, HotkeyKey::Space},
    {53, HotkeyKey::Escape},
}};

} // namespace

std::optional<HotkeyKey> HotkeyKeyTable::key(std::uint32_t virtualKeyCode) {
    if (virtualKeyCode > highestCode)
        return std::nullopt;
    for (const auto& entry : entries) {
        if (entry.code == virtualKeyCode)
            return entry.key;
    }
    return std::nullopt;
}

std::uint32_t HotkeyKeyTable::virtualKeyCode(HotkeyKey key) {
    for (const auto& entry : entries) {
        if (entry.key == key)
            return entry.code;
    }
    return 0;
}

} // namespace quillory
