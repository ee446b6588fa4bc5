/*
 * Rejects invalid URLs, otherwise hands them to Qt's desktop services.
 */
#include "platform/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace quillory {

bool DesktopUrlOpener::open(const QUrl& url) {
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace quillory
