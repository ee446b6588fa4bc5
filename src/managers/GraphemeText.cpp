/*
 * Splits text into grapheme clusters with QTextBoundaryFinder and compares clusters through their
 * NFD forms. commonPrefixLength combines the two to count matching leading clusters, and joined
 * rebuilds a prefix from such a list.
 */
#include "managers/GraphemeText.h"

#include <QTextBoundaryFinder>

namespace quillory {

QStringList GraphemeText::characters(const QString& text) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each boundary closes the cluster that began at the previous one, and -1 means no boundary is
    // left. Empty text yields an empty list.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

qsizetype GraphemeText::commonPrefixLength(const QString& a, const QString& b) {
    const QStringList left = characters(a);
    const QStringList right = characters(b);
    qsizetype count = 0;
    // Counts clusters, not UTF-16 units. A precomposed "é" and "e" plus a combining accent are
    // each one cluster and compare equal, giving 1.
    while (count < left.size() && count < right.size() && sameText(left[count], right[count]))
        ++count;
    return count;
}

bool GraphemeText::sameText(const QString& a, const QString& b) {
    // Exact equality is tried first, so the common case skips normalizing both sides.
    return a == b ||
           a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

QString GraphemeText::joined(const QStringList& characters, qsizetype count) {
    QString text;
    // A count beyond the list stops at its end, and a count of zero or less gives empty text.
    for (qsizetype i = 0; i < count && i < characters.size(); ++i)
        text += characters[i];
    return text;
}

} // namespace quillory
