#pragma once

#include <QString>

namespace quillory {

// The top-level window that has the keyboard focus, as far as the display tells.
class FocusedWindow {
public:
    struct Info {
        // The two halves of WM_CLASS, e.g. "xterm" and "XTerm"; empty when unknown.
        QString instanceName;
        QString className;

        // Whether it is one of the common terminal emulators, which paste with Control+Shift+V.
        bool isTerminal() const;
    };

    virtual ~FocusedWindow() = default;

    // Safe to call from any thread; calls are serialised.
    virtual Info current() = 0;
};

} // namespace quillory
