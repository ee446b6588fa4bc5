#pragma once

#include "models/ShortcutTriple.h"

#include <QString>

#include <array>
#include <optional>

namespace quillory {

struct AppSettings;

// The program's three global shortcuts, as the settings record stores them and the shortcuts page
// names them.
enum class ShortcutSlot { PushToTalk, HandsFree, PasteLast };

inline constexpr std::array<ShortcutSlot, 3> allShortcutSlots{
    ShortcutSlot::PushToTalk, ShortcutSlot::HandsFree, ShortcutSlot::PasteLast};

// The prefix of the slot's three fields in the settings record: "hotkey", "handsFreeHotkey",
// "lastTranscriptionHotkey".
QString shortcutField(ShortcutSlot slot);
std::optional<ShortcutSlot> shortcutSlotOfField(const QString& field);
// The title of the slot's row on the shortcuts page.
QString shortcutTitle(ShortcutSlot slot);
ShortcutTriple shortcutTriple(ShortcutSlot slot, const AppSettings& settings);
void setShortcutTriple(ShortcutSlot slot, AppSettings& settings, const ShortcutTriple& triple);

} // namespace quillory
