/*
 * Decides shortcut keys purely by HotkeyKeyTable: a code it lacks is refused.
 */
#include "models/StoredKeyCodes.h"

#include "models/HotkeyKeyTable.h"

namespace quillory {

bool StoredKeyCodes::isShortcutKey(std::uint32_t code) {
    return HotkeyKeyTable::key(code).has_value();
}

} // namespace quillory
