#include "models/StoredKeyCodes.h"

#include <bitset>

namespace quillory {

namespace {

constexpr std::uint32_t codeCount = 128;

// Every code of the numbering that names a key other than a modifier.
std::bitset<codeCount> shortcutKeys() {
    std::bitset<codeCount> keys;
    // Letters, digits, punctuation, Return, Tab, Space, Grave, Delete (0-51), Escape (53).
    for (std::uint32_t code = 0; code <= 51; ++code)
        keys.set(code);
    keys.set(53);
    // 54-63 are the modifier keys (Command, Shift, Caps Lock, Option, Control, their right-hand
    // twins and Function); 52, 66, 68, 70, 77, 108 and 112 name no key.
    for (const std::uint32_t code :
         {64u,  65u,  67u,  69u,  71u,  72u,  73u,  74u,  75u,  76u,  78u,  79u,  80u,  81u,  82u,
          83u,  84u,  85u,  86u,  87u,  88u,  89u,  90u,  91u,  92u,  93u,  94u,  95u,  96u,  97u,
          98u,  99u,  100u, 101u, 102u, 103u, 104u, 105u, 106u, 107u, 109u, 110u, 111u, 113u, 114u,
          115u, 116u, 117u, 118u, 119u, 120u, 121u, 122u, 123u, 124u, 125u, 126u})
        keys.set(code);
    return keys;
}

} // namespace

bool StoredKeyCodes::isShortcutKey(std::uint32_t code) {
    static const std::bitset<codeCount> keys = shortcutKeys();
    return code < codeCount && keys.test(code);
}

} // namespace quillory
