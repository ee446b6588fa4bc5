/*
 * Gives the text each input method is stored and shown as; an unlisted value returns an empty
 * string.
 */
#include "models/TextInputMethod.h"

namespace quillory {

QString rawValue(TextInputMethod method) {
    switch (method) {
    case TextInputMethod::Clipboard:
        return QStringLiteral("クリップボード経由");
    case TextInputMethod::Direct:
        return QStringLiteral("直接入力");
    }
    return {};
}

} // namespace quillory
