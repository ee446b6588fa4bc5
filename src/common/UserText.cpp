#include "common/UserText.h"

#include <QTextBoundaryFinder>

namespace quillory {

qsizetype UserText::length(const QString& text) {
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

bool UserText::exceeds(const QString& text, qsizetype limit) {
    // A character takes at least one UTF-16 unit.
    if (text.size() <= limit)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        if (++count > limit)
            return true;
    return false;
}

QString UserText::prefix(const QString& text, qsizetype count) {
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while ((position = finder.toNextBoundary()) >= 0) {
        if (++seen == count)
            return text.left(position);
    }
    return text;
}

QString UserText::trimmed(const QString& text) {
    // QChar::isSpace covers the separator categories plus tab, line feed, vertical tab, form
    // feed, carriage return and U+0085: the usual white-space-and-newline set.
    return text.trimmed();
}

QString UserText::caseInsensitiveKey(const QString& text) {
    return canonical(text.toLower());
}

QString UserText::canonical(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

} // namespace quillory
