// Which focused windows count as terminals (they paste with Control+Shift+V).
#include "platform/FocusedWindow.h"

#include <gtest/gtest.h>

using quillory::FocusedWindow;

// Each case gives both halves of an X window class, instance then class, with whether isTerminal
// should hold.
TEST(FocusedWindow, RecognisesTheCommonTerminalsByTheirWindowClass) {
    struct Case {
        const char* instance;
        const char* className;
        bool terminal;
    };
    const Case cases[] = {
        {"xterm", "XTerm", true},
        {"urxvt", "URxvt", true},
        {"gnome-terminal-server", "Gnome-terminal", true},
        {"konsole", "konsole", true},
        {"xfce4-terminal", "Xfce4-terminal", true},
        {"tilix", "Tilix", true},
        {"terminator", "Terminator", true},
        {"Alacritty", "Alacritty", true},
        {"kitty", "kitty", true},
        {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", true},
        {"foot", "foot", true},
        {"st-256color", "st-256color", true},
        {"st", "St", true},
        // Only the name, not any name that contains it.
        {"steam", "Steam", false},
        {"kate", "kate", false},
        {"Navigator", "firefox", false},
        {"xtermish", "Xtermish", false},
        {"", "", false},
    };
    // Only a whole name counts: steam, kate and xtermish fail though they share letters with st or
    // xterm, firefox is no terminal, and two empty strings are none either.
    for (const Case& c : cases) {
        const FocusedWindow::Info info{QString::fromUtf8(c.instance),
                                       QString::fromUtf8(c.className)};
        EXPECT_EQ(info.isTerminal(), c.terminal) << c.instance << " / " << c.className;
    }
}
