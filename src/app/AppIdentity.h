#pragma once

#include <QIcon>

namespace quillory {

// How the program presents itself to the desktop: the brand icon on every window and dialog, and
// the desktop entry the window manager matches the windows with.
class AppIdentity {
public:
    static constexpr const char* desktopFileName = "quillory";

    // The brand icon (scalable), from the resources.
    static QIcon icon();
    // Sets the application's window icon and desktop file name; windows and dialogs without an
    // icon of their own show the application's.
    static void apply();
};

} // namespace quillory
