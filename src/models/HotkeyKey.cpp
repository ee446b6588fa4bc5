#include "models/HotkeyKey.h"

namespace quillory {

QString hotkeyKeyDisplayName(HotkeyKey key) {
    switch (key) {
    case HotkeyKey::A:
        return QStringLiteral("A");
    case HotkeyKey::S:
        return QStringLiteral("S");
    case HotkeyKey::D:
        return QStringLiteral("D");
    case HotkeyKey::F:
        return QStringLiteral("F");
    case HotkeyKey::H:
        return QStringLiteral("H");
    case HotkeyKey::G:
        return QStringLiteral("G");
    case HotkeyKey::Z:
        return QStringLiteral("Z");
    case HotkeyKey::X:
        return QStringLiteral("X");
    case HotkeyKey::C:
        return QStringLiteral("C");
    case HotkeyKey::V:
        return QStringLiteral("V");
    case HotkeyKey::B:
        return QStringLiteral("B");
    case HotkeyKey::Q:
        return QStringLiteral("Q");
    case HotkeyKey::W:
        return QStringLiteral("W");
    case HotkeyKey::E:
        return QStringLiteral("E");
    case HotkeyKey::R:
        return QStringLiteral("R");
    case HotkeyKey::Y:
        return QStringLiteral("Y");
    case HotkeyKey::T:
        return QStringLiteral("T");
    case HotkeyKey::O:
        return QStringLiteral("O");
    case HotkeyKey::U:
        return QStringLiteral("U");
    case HotkeyKey::I:
        return QStringLiteral("I");
    case HotkeyKey::P:
        return QStringLiteral("P");
    case HotkeyKey::Return:
        return QStringLiteral("Return");
    case HotkeyKey::L:
        return QStringLiteral("L");
    case HotkeyKey::J:
        return QStringLiteral("J");
    case HotkeyKey::K:
        return QStringLiteral("K");
    case HotkeyKey::N:
        return QStringLiteral("N");
    case HotkeyKey::M:
        return QStringLiteral("M");
    case HotkeyKey::Space:
        return QStringLiteral("Space");
    case HotkeyKey::Escape:
        return QStringLiteral("Escape");
    }
    return {};
}

} // namespace quillory
