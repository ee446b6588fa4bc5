/*
 * Maps each shortcut slot to its field prefix in the settings record, its row title and its three
 * record fields. shortcutTriple reads the key code, modifiers and tap count through
 * ShortcutTriple's per-slot readers. setShortcutTriple writes the same three fields back, so a
 * triple read and written for one slot round-trips unchanged.
 */
#include "models/ShortcutSlot.h"

#include "models/AppSettings.h"

namespace quillory {

QString shortcutField(ShortcutSlot slot) {
    switch (slot) {
    case ShortcutSlot::PushToTalk:
        return QStringLiteral("hotkey");
    case ShortcutSlot::HandsFree:
        return QStringLiteral("handsFreeHotkey");
    case ShortcutSlot::PasteLast:
        return QStringLiteral("lastTranscriptionHotkey");
    }
    // Reached only for a value outside the enumeration; callers then get an empty prefix.
    return {};
}

std::optional<ShortcutSlot> shortcutSlotOfField(const QString& field) {
    for (const ShortcutSlot slot : allShortcutSlots) {
        // Matches the bare prefix exactly, so a full field name such as "hotkeyKeyRaw" gives none.
        if (shortcutField(slot) == field)
            return slot;
    }
    return std::nullopt;
}

QString shortcutTitle(ShortcutSlot slot) {
    switch (slot) {
    case ShortcutSlot::PushToTalk:
        return QStringLiteral("録音");
    case ShortcutSlot::HandsFree:
        return QStringLiteral("ハンズフリー録音");
    case ShortcutSlot::PasteLast:
        return QStringLiteral("最後の文字起こしを貼り付け");
    }
    return {};
}

ShortcutTriple shortcutTriple(ShortcutSlot slot, const AppSettings& settings) {
    switch (slot) {
    case ShortcutSlot::PushToTalk:
        return ShortcutTriple::pushToTalk(settings);
    case ShortcutSlot::HandsFree:
        return ShortcutTriple::handsFree(settings);
    case ShortcutSlot::PasteLast:
        return ShortcutTriple::pasteLast(settings);
    }
    return {};
}

// All three fields are written together; a value outside the enumeration leaves the record
// untouched.
void setShortcutTriple(ShortcutSlot slot, AppSettings& settings, const ShortcutTriple& triple) {
    switch (slot) {
    case ShortcutSlot::PushToTalk:
        settings.hotkeyKeyRaw = triple.keyCode;
        settings.hotkeyModifiersRaw = triple.modifiers;
        settings.hotkeyTapCount = triple.tapCount;
        return;
    case ShortcutSlot::HandsFree:
        settings.handsFreeHotkeyKeyRaw = triple.keyCode;
        settings.handsFreeHotkeyModifiersRaw = triple.modifiers;
        settings.handsFreeHotkeyTapCount = triple.tapCount;
        return;
    case ShortcutSlot::PasteLast:
        settings.lastTranscriptionHotkeyKeyRaw = triple.keyCode;
        settings.lastTranscriptionHotkeyModifiersRaw = triple.modifiers;
        settings.lastTranscriptionHotkeyTapCount = triple.tapCount;
        return;
    }
}

} // namespace quillory
