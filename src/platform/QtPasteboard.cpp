#include "platform/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillory {

bool QtPasteboard::setString(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
    // Qt reports a refused selection ownership only as a warning; reading back tells.
    return clipboard->text(QClipboard::Clipboard) == text;
}

} // namespace quillory
