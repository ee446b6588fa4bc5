/*
 * Reads one slot's key code, modifier bits and tap count out of the settings record as a triple;
 * setShortcutTriple writes them back field by field.
 */
#include "models/ShortcutTriple.h"

#include "models/AppSettings.h"

namespace quillory {

ShortcutTriple ShortcutTriple::pushToTalk(const AppSettings& s) {
    return {s.hotkeyKeyRaw, s.hotkeyModifiersRaw, s.hotkeyTapCount};
}

ShortcutTriple ShortcutTriple::handsFree(const AppSettings& s) {
    return {s.handsFreeHotkeyKeyRaw, s.handsFreeHotkeyModifiersRaw, s.handsFreeHotkeyTapCount};
}

ShortcutTriple ShortcutTriple::pasteLast(const AppSettings& s) {
    return {s.lastTranscriptionHotkeyKeyRaw, s.lastTranscriptionHotkeyModifiersRaw,
            s.lastTranscriptionHotkeyTapCount};
}

} // namespace quillory
