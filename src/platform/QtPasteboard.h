#pragma once

#include "platform/Pasteboard.h"

namespace quillory {

// The CLIPBOARD selection through QClipboard. On X11 the text is served by this process's event
// loop for as long as it owns the selection, so the main thread must keep running after a set.
class QtPasteboard : public Pasteboard {
public:
    bool setString(const QString& text) override;
};

} // namespace quillory
