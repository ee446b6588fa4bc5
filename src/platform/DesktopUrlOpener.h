#pragma once

#include "platform/UrlOpener.h"

namespace quillory {

// Opens links with the handler the desktop registers for their scheme (xdg-open on X11 desktops).
class DesktopUrlOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

} // namespace quillory
