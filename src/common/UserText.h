#pragma once

#include <QString>

namespace quillory {

// Text rules for what the user types and dictates. Lengths count user-perceived characters
// (extended grapheme clusters): a family emoji or a kana with a combining voiced-sound mark is one
// character, whatever its UTF-16 length.
class UserText {
public:
    // Number of user-perceived characters.
    static qsizetype length(const QString& text);
    // Whether the text has more than `limit` user-perceived characters; cheap for short texts.
    static bool exceeds(const QString& text, qsizetype limit);
    // The first `count` user-perceived characters (the whole text when it is shorter).
    static QString prefix(const QString& text, qsizetype count);
    // Without leading and trailing Unicode white space and newlines (U+3000 included).
    static QString trimmed(const QString& text);
    static bool isBlank(const QString& text) { return trimmed(text).isEmpty(); }
    // A form in which texts that differ only in case (Unicode lower-case mapping, independent
    // of the locale) or in canonically equivalent encodings compare equal.
    static QString caseInsensitiveKey(const QString& text);
    // Canonical composition, so canonically equivalent texts become identical.
    static QString canonical(const QString& text);
};

} // namespace quillory
