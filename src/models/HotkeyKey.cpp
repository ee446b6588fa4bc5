/*
 * Two helpers over HotkeyKey: a log name taken from HotkeyKeyTable, and a test for whether a key
 * is a function key.
 */
#include "models/HotkeyKey.h"

#include "models/HotkeyKeyTable.h"

namespace quillory {

QString hotkeyKeyDisplayName(HotkeyKey key) {
    return HotkeyKeyTable::name(key);
}

bool isFunctionKey(HotkeyKey key) {
    // This compares enumerator values, so it holds only while F1 to F20 are declared next to each
    // other.
    return static_cast<int>(key) >= static_cast<int>(HotkeyKey::F1) &&
           static_cast<int>(key) <= static_cast<int>(HotkeyKey::F20);
}

} // namespace quillory
