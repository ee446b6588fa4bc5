/*
 * Decides which key combinations may become, or stay, one of the program's shortcuts.
 * captureRefusal applies its checks in a fixed order (key problems, then the paste chord, then a
 * clash with another slot) and reports only the first that fails. storedProblem runs the same
 * checks on a record's shortcut after skipping an empty one. The message functions return a fixed
 * text for each refusal.
 */
#include "models/ShortcutRules.h"

#include "models/AppSettings.h"
#include "models/HotkeyKeyTable.h"
#include "models/ModifierFlags.h"
#include "models/ShortcutText.h"

namespace quillory {

namespace {

// Shift is left out, so Shift alone does not satisfy needsModifier.
constexpr std::uint64_t nonShiftModifiers =
    ModifierFlags::control | ModifierFlags::option | ModifierFlags::command;

// A refusal that stems from the key and modifiers alone, whatever the other shortcuts are.
std::optional<QString> keyProblem(const ShortcutTriple& triple) {
    // A key code absent from the key table is refused before any modifier is looked at.
    const auto key = HotkeyKeyTable::key(triple.keyCode);
    if (!key)
        return ShortcutRules::unknownKeyMessage();
    if (ShortcutRules::needsModifier(*key, triple.modifiers))
        return ShortcutRules::needsModifierMessage();
    return std::nullopt;
}

} // namespace

bool ShortcutRules::needsModifier(HotkeyKey key, std::uint64_t modifiers) {
    // Function keys pass with any modifiers. Any other key needs at least one of Ctrl, Alt or
    // Super: Shift+A fails and Alt+A passes.
    return !isFunctionKey(key) && (modifiers & nonShiftModifiers) == 0;
}

bool ShortcutRules::isPasteChord(std::uint32_t keyCode, std::uint64_t modifiers) {
    // Masking first means bits outside the hotkey mask are ignored, but an extra Alt or Super
    // means it is no longer a paste chord, so Ctrl+Alt+V passes.
    const std::uint64_t held = modifiers & ModifierFlags::hotkeyMask;
    return HotkeyKeyTable::key(keyCode) == HotkeyKey::V &&
           (held == ModifierFlags::control ||
            held == (ModifierFlags::control | ModifierFlags::shift));
}

bool ShortcutRules::sameCombination(const ShortcutTriple& a, const ShortcutTriple& b) {
    // Two empty shortcuts are not the same combination either, so unset slots never clash with
    // each other.
    if (ShortcutText::isEmpty(a.keyCode, a.modifiers) ||
        ShortcutText::isEmpty(b.keyCode, b.modifiers))
        return false;
    return a.keyCode == b.keyCode &&
           (a.modifiers & ModifierFlags::hotkeyMask) == (b.modifiers & ModifierFlags::hotkeyMask);
}

std::optional<ShortcutSlot> ShortcutRules::clash(ShortcutSlot slot, const ShortcutTriple& triple,
                                                 const AppSettings& settings) {
    // Returns the first other slot, in allShortcutSlots order, that matches.
    for (const ShortcutSlot other : allShortcutSlots) {
        if (other != slot && sameCombination(triple, shortcutTriple(other, settings)))
            return other;
    }
    return std::nullopt;
}

std::optional<QString> ShortcutRules::captureRefusal(ShortcutSlot slot,
                                                     const ShortcutTriple& triple,
                                                     const AppSettings& settings) {
    if (auto problem = keyProblem(triple))
        return problem;
    if (isPasteChord(triple.keyCode, triple.modifiers))
        return pasteChordMessage(triple.keyCode, triple.modifiers);
    if (const auto holder = clash(slot, triple, settings))
        return clashMessage(*holder);
    return std::nullopt;
}

std::optional<QString> ShortcutRules::storedProblem(ShortcutSlot slot,
                                                    const AppSettings& settings) {
    const ShortcutTriple triple = shortcutTriple(slot, settings);
    // An unset shortcut is reported as no problem before any key check runs.
    if (ShortcutText::isEmpty(triple.keyCode, triple.modifiers))
        return std::nullopt;
    return captureRefusal(slot, triple, settings);
}

QString ShortcutRules::unknownKeyMessage() {
    return QStringLiteral("このキーはショートカットに使えません");
}

QString ShortcutRules::needsModifierMessage() {
    return QStringLiteral("Ctrl・Alt・Super のいずれかと組み合わせてください"
                          "（F1〜F20 は単独でも使えます）");
}

QString ShortcutRules::pasteChordMessage(std::uint32_t keyCode, std::uint64_t modifiers) {
    return QStringLiteral("%1 は貼り付けに使うため設定できません")
        .arg(ShortcutText::combination(keyCode, modifiers & ModifierFlags::hotkeyMask));
}

QString ShortcutRules::clashMessage(ShortcutSlot holder) {
    return QStringLiteral("「%1」で使用中です").arg(shortcutTitle(holder));
}

QString ShortcutRules::heldByAnotherProgramMessage() {
    return QStringLiteral(
        "他のアプリが使用中のため登録できません。別のショートカットを設定してください");
}

QString ShortcutRules::keyNotInLayoutMessage() {
    return QStringLiteral("このキーは現在のキーボード配列にないため登録できません。"
                          "別のショートカットを設定してください");
}

} // namespace quillory
