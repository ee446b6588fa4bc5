// The default shortcuts against the combinations that stock Linux desktops and input methods keep
// for themselves: a default that one of them holds is refused on a first start (the window manager
// grabbed it first) or silently takes the desktop's own action away.
#include "models/AppSettings.h"
#include "models/ModifierFlags.h"
#include "models/ShortcutText.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace quillory;

namespace {

constexpr std::uint64_t shift = ModifierFlags::shift;
constexpr std::uint64_t ctrl = ModifierFlags::control;
constexpr std::uint64_t alt = ModifierFlags::option;
constexpr std::uint64_t super = ModifierFlags::command;

// Key codes in the stored numbering.
enum Key : std::uint32_t {
    D = 2,
    H = 4,
    V = 9,
    E = 14,
    Tab = 48,
    Space = 49,
    Escape = 53,
    F3 = 99,
    F4 = 118,
    F2 = 120,
    F1 = 122,
    Left = 123,
    Right = 124,
    Down = 125,
    Up = 126,
};

struct Kept {
    std::uint32_t key;
    std::uint64_t modifiers;
    const char* keptBy;
};

// Read from the default configuration of each desktop and input method (openbox's stock rc.xml;
// the keybinding schemas of GNOME/Mutter, Cinnamon and MATE; KDE Plasma's KRunner and Klipper;
// Xfce's default keyboard shortcuts; fcitx5's global configuration; ibus's schema; Mozc's keymap).
const Kept keptBindings[] = {
    {Space, alt, "window menu: openbox, GNOME, Xfce, Cinnamon, MATE; KRunner: KDE Plasma"},
    {Space, ctrl, "input-method toggle: fcitx5; old trigger key: ibus"},
    {Space, super, "next input source: GNOME, Cinnamon, fcitx5, ibus"},
    {Space, super | shift, "previous input source: GNOME, Cinnamon, fcitx5, ibus"},
    {Space, shift, "half/full-width space while Mozc is on"},
    {Space, ctrl | shift, "half/full-width space while Mozc is on"},
    {V, super, "notification list: GNOME; clipboard popup: KDE Plasma"},
    {H, super, "minimize: GNOME"},
    {D, ctrl | alt, "show desktop: Xfce, MATE"},
    {D, super, "show desktop: openbox"},
    {E, super, "openbox"},
    {F1, super, "openbox"},
    {F2, super, "openbox"},
    {F3, super, "openbox"},
    {F4, super, "openbox"},
    {F4, alt, "close window: openbox"},
    {Escape, alt, "openbox"},
    {Tab, alt, "window switching: openbox"},
    {Tab, alt | shift, "window switching: openbox"},
    {Tab, ctrl | alt, "openbox"},
    {Left, ctrl | alt, "openbox"},
    {Right, ctrl | alt, "openbox"},
    {Up, ctrl | alt, "openbox"},
    {Down, ctrl | alt, "openbox"},
    {Left, shift | alt, "openbox"},
    {Right, shift | alt, "openbox"},
    {Up, shift | alt, "openbox"},
    {Down, shift | alt, "openbox"},
    {Left, super | shift, "openbox"},
    {Right, super | shift, "openbox"},
    {Up, super | shift, "openbox"},
    {Down, super | shift, "openbox"},
};

struct Default {
    const char* name;
    std::uint32_t key;
    std::uint64_t modifiers;
    std::int64_t tapCount;
};

std::vector<Default> defaults() {
    const AppSettings& d = AppSettings::defaults();
    return {
        {"push-to-talk", d.hotkeyKeyRaw, d.hotkeyModifiersRaw, d.hotkeyTapCount},
        {"hands-free", d.handsFreeHotkeyKeyRaw, d.handsFreeHotkeyModifiersRaw,
         d.handsFreeHotkeyTapCount},
        {"paste last", d.lastTranscriptionHotkeyKeyRaw, d.lastTranscriptionHotkeyModifiersRaw,
         d.lastTranscriptionHotkeyTapCount},
    };
}

} // namespace

TEST(DefaultShortcuts, NoneIsACombinationADesktopOrInputMethodKeeps) {
    for (const Default& shortcut : defaults()) {
        SCOPED_TRACE(shortcut.name);
        // What the grab takes: the four global modifiers with the key.
        const std::uint64_t grabbed = shortcut.modifiers & ModifierFlags::hotkeyMask;
        for (const Kept& kept : keptBindings) {
            EXPECT_FALSE(shortcut.key == kept.key && grabbed == kept.modifiers)
                << ShortcutText::combination(shortcut.key, shortcut.modifiers).toStdString()
                << " is kept by " << kept.keptBy;
        }
    }
}

TEST(DefaultShortcuts, AreTheChosenCombinationsEachDistinctAndSingleTap) {
    const std::vector<Default> all = defaults();
    const char* shown[] = {"Ctrl + Alt + Space", "Ctrl + Super + Space", "Ctrl + Super + V"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        EXPECT_EQ(ShortcutText::display(all[i].key, all[i].modifiers, all[i].tapCount),
                  QString::fromUtf8(shown[i]));
        // Nothing but the four modifiers a grab can carry; a key alone is never a default.
        EXPECT_EQ(all[i].modifiers & ~ModifierFlags::hotkeyMask, 0u);
        EXPECT_NE(all[i].modifiers, 0u);
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_FALSE(all[i].key == all[j].key && all[i].modifiers == all[j].modifiers)
                << all[i].name << " and " << all[j].name << " share a combination";
        }
    }
}
