#pragma once

#include "models/HotkeyKey.h"
#include "models/ShortcutSlot.h"
#include "models/ShortcutTriple.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace quillory {

struct AppSettings;

// What may become one of the program's global shortcuts. A global grab takes its combination from
// every application of the desktop, so a combination that types or edits text there, or that the
// program itself sends to paste, or that another of its shortcuts holds, is turned down with a
// message for the shortcut's row.
class ShortcutRules {
public:
    // True when the combination needs Ctrl, Alt or Super: every key but F1-F20 does, since alone
    // or with Shift it types a character or moves and deletes in text fields (Shift alone types
    // capitals). Bits other than the four global modifiers do not count.
    static bool needsModifier(HotkeyKey key, std::uint64_t modifiers);
    // Ctrl+V and Ctrl+Shift+V, the chords the program presses to paste text.
    static bool isPasteChord(std::uint32_t keyCode, std::uint64_t modifiers);
    // Whether two shortcuts grab the same: the same key with the same Ctrl, Alt, Shift and Super,
    // whatever the tap counts. An empty shortcut is the same as none.
    static bool sameCombination(const ShortcutTriple& a, const ShortcutTriple& b);
    // Another shortcut of the program that holds the same key with the same modifiers (the grab
    // is the same whatever the tap counts); none for an empty shortcut.
    static std::optional<ShortcutSlot> clash(ShortcutSlot slot, const ShortcutTriple& triple,
                                             const AppSettings& settings);

    // Why a captured combination cannot become `slot`'s shortcut; none when it can.
    static std::optional<QString> captureRefusal(ShortcutSlot slot, const ShortcutTriple& triple,
                                                 const AppSettings& settings);
    // Why `slot`'s stored shortcut cannot work as stored: what a capture would refuse (a key
    // without a code, a key that needs a modifier, a paste chord, a clash with another shortcut
    // of ours), stored by an earlier version or by hand. None for a sound or empty shortcut.
    static std::optional<QString> storedProblem(ShortcutSlot slot, const AppSettings& settings);

    static QString unknownKeyMessage();
    static QString needsModifierMessage();
    static QString pasteChordMessage(std::uint32_t keyCode, std::uint64_t modifiers);
    static QString clashMessage(ShortcutSlot holder);
    // Why the desktop did not take a shortcut that the rules allow: another program holds its
    // combination, or no key of the current keyboard layout carries its key.
    static QString heldByAnotherProgramMessage();
    static QString keyNotInLayoutMessage();
};

} // namespace quillory
