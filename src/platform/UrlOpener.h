#pragma once

#include <QUrl>

namespace quillory {

// Hands a link (web page, mail address) to the desktop's default handler. Main thread only.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // False when no handler took the link; the caller decides whether that is worth a message.
    virtual bool open(const QUrl& url) = 0;
};

} // namespace quillory
