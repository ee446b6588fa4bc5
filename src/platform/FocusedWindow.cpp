#include "platform/FocusedWindow.h"

#include <array>

namespace quillory {

namespace {

// WM_CLASS names vary with packaging: "gnome-terminal-server", "st-256color",
// "org.wezfurlong.wezterm". A name matches a terminal when it is the terminal's name, or that
// name followed by "-" or preceded by ".".
bool namesTerminal(const QString& name) {
    static const std::array<QString, 12> terminals = {
        QStringLiteral("xterm"),          QStringLiteral("urxvt"),
        QStringLiteral("gnome-terminal"), QStringLiteral("konsole"),
        QStringLiteral("xfce4-terminal"), QStringLiteral("tilix"),
        QStringLiteral("terminator"),     QStringLiteral("alacritty"),
        QStringLiteral("kitty"),          QStringLiteral("wezterm"),
        QStringLiteral("foot"),           QStringLiteral("st"),
    };
    const QString lower = name.toLower();
    if (lower.isEmpty())
        return false;
    for (const QString& terminal : terminals) {
        if (lower == terminal || lower.startsWith(terminal + QLatin1Char('-')) ||
            lower.endsWith(QLatin1Char('.') + terminal))
            return true;
    }
    return false;
}

} // namespace

bool FocusedWindow::Info::isTerminal() const {
    return namesTerminal(instanceName) || namesTerminal(className);
}

} // namespace quillory
