/*
 * Checks the translation between stored hotkey keys and X keysyms in both directions, and between
 * stored modifier flags and X modifier masks. The first test traces a table of sample keys each
 * way. It then walks every code the key table defines, so that each key's keysym maps back to that
 * same key. Finally it checks the names the reverse lookup folds together (upper-case letters,
 * keypad names with NumLock off) and keysyms that give no stored key. The second test checks that
 * only the Shift, Control, Option and Command bits become X masks.
 */
#include "platform/X11KeyMapping.h"
#include "models/HotkeyKeyTable.h"
#include "models/ModifierFlags.h"

#include <gtest/gtest.h>

// After gtest: X.h defines None.
#include <X11/X.h>
#include <X11/keysym.h>

using namespace quillory;

TEST(X11KeyMapping, EveryShortcutKeyHasItsKeysym) {
    // Each pair is checked both ways: the key gives the keysym, and the keysym gives back the key;
    // PageDown pairs with XK_Next, the X name for that key.
    const struct {
        HotkeyKey key;
        unsigned long keysym;
    } cases[] = {
        {HotkeyKey::A, XK_a},           {HotkeyKey::V, XK_v},
        {HotkeyKey::M, XK_m},           {HotkeyKey::Return, XK_Return},
        {HotkeyKey::Space, XK_space},   {HotkeyKey::Escape, XK_Escape},
        {HotkeyKey::Digit1, XK_1},      {HotkeyKey::Tab, XK_Tab},
        {HotkeyKey::F5, XK_F5},         {HotkeyKey::F20, XK_F20},
        {HotkeyKey::Left, XK_Left},     {HotkeyKey::PageDown, XK_Next},
        {HotkeyKey::Delete, XK_Delete}, {HotkeyKey::Backspace, XK_BackSpace},
        {HotkeyKey::Keypad7, XK_KP_7},  {HotkeyKey::KeypadEnter, XK_KP_Enter},
    };
    for (const auto& c : cases) {
        // The key's display name is printed on failure, so the failing key can be read at once.
        EXPECT_EQ(X11KeyMapping::keysym(c.key), c.keysym)
            << hotkeyKeyDisplayName(c.key).toStdString();
        EXPECT_EQ(X11KeyMapping::key(c.keysym), c.key);
    }
    // Each key of the table maps to a distinct keysym that maps back to it.
    for (std::uint32_t code = 0; code <= HotkeyKeyTable::highestCode; ++code) {
        // Codes that give no key are skipped, so the loop runs safely over every number up to the
        // highest code.
        if (const auto key = HotkeyKeyTable::key(code)) {
            // Comparing the round trip with the key itself catches two keys that share one keysym,
            // since one of them would come back as the other.
            EXPECT_EQ(X11KeyMapping::key(X11KeyMapping::keysym(*key)), key) << "code " << code;
        }
    }
    EXPECT_EQ(X11KeyMapping::key(XK_Q), HotkeyKey::Q); // upper case names the same key
    // The keypad with NumLock off is the same keypad.
    EXPECT_EQ(X11KeyMapping::key(XK_KP_Home), HotkeyKey::Keypad7);
    EXPECT_EQ(X11KeyMapping::key(XK_KP_Insert), HotkeyKey::Keypad0);
    EXPECT_EQ(X11KeyMapping::key(XK_KP_Delete), HotkeyKey::KeypadDecimal);
    // Keys the stored numbering has no code for.
    for (const unsigned long keysym : {XK_Print, XK_Pause, XK_Menu, XK_Shift_L, XK_Num_Lock})
        EXPECT_EQ(X11KeyMapping::key(keysym), std::nullopt) << keysym;
}

TEST(X11KeyMapping, ModifierBitsBecomeXMasks) {
    // Option becomes Mod1 and command becomes Mod4; a mix keeps only its mapped bits, so function
    // with option gives just Mod1Mask.
    const struct {
        std::uint64_t flags;
        unsigned int mask;
    } cases[] = {
        {0, 0},
        {ModifierFlags::shift, ShiftMask},
        {ModifierFlags::control, ControlMask},
        {ModifierFlags::option, Mod1Mask},
        {ModifierFlags::command, Mod4Mask},
        {ModifierFlags::control | ModifierFlags::command, ControlMask | Mod4Mask},
        {ModifierFlags::shift | ModifierFlags::control | ModifierFlags::option |
             ModifierFlags::command,
         ShiftMask | ControlMask | Mod1Mask | Mod4Mask},
        // Bits without an X counterpart are dropped.
        {ModifierFlags::function | ModifierFlags::capsLock | ModifierFlags::numericPad |
             ModifierFlags::help,
         0},
        {ModifierFlags::function | ModifierFlags::option, Mod1Mask},
    };
    for (const auto& c : cases)
        EXPECT_EQ(X11KeyMapping::modifierMask(c.flags), c.mask) << std::hex << c.flags;
}
