#pragma once

#include <QString>

#include <cstdint>

namespace quillory {

// How a stored shortcut reads on the desktop: PC modifier names ("Ctrl", "Alt", "Shift", "Super",
// "Fn") before the key, joined with " + ", and "×n" for a multi-tap shortcut. Shared by the
// shortcut control, the shortcuts page and the tray menu so they always agree.
class ShortcutText {
public:
    static QString keyName(std::uint32_t keyCode);
    // The modifier names in display order; empty when no modifier is set.
    static QString modifierNames(std::uint64_t modifiers);
    // "Alt + Space", "Ctrl + Super + V", "Alt + Space ×2"; "設定されていません" when the
    // shortcut is empty (key code 0 without modifiers).
    static QString display(std::uint32_t keyCode, std::uint64_t modifiers, std::int64_t tapCount);
    // The combination alone, without the tap count ("Alt + Space").
    static QString combination(std::uint32_t keyCode, std::uint64_t modifiers);
    static bool isEmpty(std::uint32_t keyCode, std::uint64_t modifiers) {
        return keyCode == 0 && modifiers == 0;
    }
    // A shortcut's description extended by its tap count.
    static QString description(const QString& base, std::int64_t tapCount);
};

} // namespace quillory
