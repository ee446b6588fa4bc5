#include "models/HotkeyKeyTable.h"

#include <gtest/gtest.h>

#include <map>

using namespace quillory;

namespace {

// Every code the table knows; any other code must give none.
const std::map<std::uint32_t, HotkeyKey> expected{
    {0, HotkeyKey::A},       {1, HotkeyKey::S},       {2, HotkeyKey::D},  {3, HotkeyKey::F},
    {4, HotkeyKey::H},       {5, HotkeyKey::G},       {6, HotkeyKey::Z},  {7, HotkeyKey::X},
    {8, HotkeyKey::C},       {9, HotkeyKey::V},       {11, HotkeyKey::B}, {12, HotkeyKey::Q},
    {13, HotkeyKey::W},      {14, HotkeyKey::E},      {15, HotkeyKey::R}, {16, HotkeyKey::Y},
    {17, HotkeyKey::T},      {31, HotkeyKey::O},      {32, HotkeyKey::U}, {34, HotkeyKey::I},
    {35, HotkeyKey::P},      {36, HotkeyKey::Return}, {37, HotkeyKey::L}, {38, HotkeyKey::J},
    {40, HotkeyKey::K},      {45, HotkeyKey::N},      {46, HotkeyKey::M}, {49, HotkeyKey::Space},
    {53, HotkeyKey::Escape},
};

} // namespace

TEST(HotkeyKeyTable, KnowsExactlyTheListedCodes) {
    ASSERT_EQ(expected.size(), 29u);
    for (std::uint32_t code = 0; code <= 300; ++code) {
        const auto it = expected.find(code);
        if (it == expected.end())
            EXPECT_EQ(HotkeyKeyTable::key(code), std::nullopt) << "code " << code;
        else
            EXPECT_EQ(HotkeyKeyTable::key(code), it->second) << "code " << code;
    }
    for (const std::uint32_t code : {1000u, 65535u, 4294967295u})
        EXPECT_EQ(HotkeyKeyTable::key(code), std::nullopt) << "code " << code;
}

TEST(HotkeyKeyTable, NamedExamples) {
    EXPECT_EQ(HotkeyKeyTable::key(49), HotkeyKey::Space);
    EXPECT_EQ(HotkeyKeyTable::key(53), HotkeyKey::Escape);
    EXPECT_EQ(HotkeyKeyTable::key(18), std::nullopt); // the 1 key
    EXPECT_EQ(HotkeyKeyTable::key(48), std::nullopt); // Tab
    EXPECT_EQ(HotkeyKeyTable::key(60), std::nullopt);
}

TEST(HotkeyKeyTable, CodeOfEachKeyRoundTrips) {
    for (const auto& [code, key] : expected)
        EXPECT_EQ(HotkeyKeyTable::virtualKeyCode(key), code);
}

TEST(HotkeyKey, DisplayNames) {
    EXPECT_EQ(hotkeyKeyDisplayName(HotkeyKey::A), QStringLiteral("A"));
    EXPECT_EQ(hotkeyKeyDisplayName(HotkeyKey::V), QStringLiteral("V"));
    EXPECT_EQ(hotkeyKeyDisplayName(HotkeyKey::Return), QStringLiteral("Return"));
    EXPECT_EQ(hotkeyKeyDisplayName(HotkeyKey::Space), QStringLiteral("Space"));
    EXPECT_EQ(hotkeyKeyDisplayName(HotkeyKey::Escape), QStringLiteral("Escape"));
}
