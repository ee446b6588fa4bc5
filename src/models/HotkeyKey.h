#pragma once

#include <QString>

namespace quillory {

// The keys a global shortcut can be made of: every key the stored virtual key codes can name
// through HotkeyKeyTable. The platform layer turns each into a key of the current keyboard layout.
enum class HotkeyKey {
    A,
    S,
    D,
    F,
    H,
    G,
    Z,
    X,
    C,
    V,
    B,
    Q,
    W,
    E,
    R,
    Y,
    T,
    O,
    U,
    I,
    P,
    Return,
    L,
    J,
    K,
    N,
    M,
    Space,
    Escape,
};

// Short name for log lines: the letter for letter keys, else "Return", "Space", "Escape".
QString hotkeyKeyDisplayName(HotkeyKey key);

} // namespace quillory
