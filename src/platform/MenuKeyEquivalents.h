#pragma once

#include <QObject>

#include <cstdint>

class QAction;
class QMenu;

namespace quillory {

// Makes the keys a menu shows beside its items choose those items while the menu is open. An
// open popup menu holds the keyboard, so neither the desktop nor the program's own shortcuts see
// a key then: the menu has to answer the keys it advertises itself. Main thread only.
class MenuKeyEquivalents : public QObject {
    Q_OBJECT
public:
    // Gives `action` its key: a stored key code (HotkeyKeyTable's numbering, so any key a shortcut
    // can be made of) and the stored modifier flags (ModifierFlags). The text beside the item is
    // the caller's. Read at each press, so a key changed while the menu is open applies at once.
    static void setKey(QAction& action, std::uint32_t keyCode, std::uint64_t modifiers);
    // Takes the key away again.
    static void clearKey(QAction& action);
    // Lets the keys of `menu`'s items choose them while it is open; the filter lives with the menu.
    static void install(QMenu& menu);

    static constexpr const char* keyProperty = "keyEquivalent";
    static constexpr const char* modifiersProperty = "keyEquivalentModifiers";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MenuKeyEquivalents(QMenu& menu);
};

} // namespace quillory
