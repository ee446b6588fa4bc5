/*
 * Builds the shortcut texts shown to the user from a key code and modifier bits. keyName and
 * modifierNames give the parts, combination joins them, and display adds the empty-shortcut text
 * and the tap count.
 */
#include "models/ShortcutText.h"

#include "models/HotkeyKeyTable.h"
#include "models/ModifierFlags.h"

#include <QStringList>

namespace quillory {

QString ShortcutText::keyName(std::uint32_t keyCode) {
    const auto key = HotkeyKeyTable::key(keyCode);
    // A code the key table does not know shows as a question mark instead of failing.
    if (!key)
        return QStringLiteral("?");
    // The table's Escape shows short, as on the key cap.
    if (*key == HotkeyKey::Escape)
        return QStringLiteral("Esc");
    return hotkeyKeyDisplayName(*key);
}

QString ShortcutText::modifierNames(std::uint64_t modifiers) {
    // The order is fixed by these checks, not by the bit values; bits without a name here are
    // dropped.
    QStringList parts;
    if (modifiers & ModifierFlags::control)
        parts << QStringLiteral("Ctrl");
    if (modifiers & ModifierFlags::option)
        parts << QStringLiteral("Alt");
    if (modifiers & ModifierFlags::shift)
        parts << QStringLiteral("Shift");
    if (modifiers & ModifierFlags::command)
        parts << QStringLiteral("Super");
    if (modifiers & ModifierFlags::function)
        parts << QStringLiteral("Fn");
    return parts.join(QStringLiteral(" + "));
}

QString ShortcutText::combination(std::uint32_t keyCode, std::uint64_t modifiers) {
    const QString names = modifierNames(modifiers);
    return names.isEmpty() ? keyName(keyCode) : names + QStringLiteral(" + ") + keyName(keyCode);
}

QString ShortcutText::display(std::uint32_t keyCode, std::uint64_t modifiers,
                              std::int64_t tapCount) {
    if (isEmpty(keyCode, modifiers))
        return QStringLiteral("設定されていません");
    QString text = combination(keyCode, modifiers);
    // A count of 1 or less adds nothing; 2 gives "Alt + Space ×2".
    if (tapCount > 1)
        text += QStringLiteral(" ×") + QString::number(tapCount);
    return text;
}

QString ShortcutText::description(const QString& base, std::int64_t tapCount) {
    // No description stays empty whatever the tap count.
    if (base.isEmpty() || tapCount == 1)
        return base;
    // A count of 2 takes the double-tap wording, and any other count but 1 takes the triple-tap
    // wording.
    const QString taps =
        tapCount == 2 ? QStringLiteral("ダブルタップ") : QStringLiteral("トリプルタップ");
    return base + QStringLiteral("（") + taps + QStringLiteral("で発動）");
}

} // namespace quillory
