#pragma once

#include <QString>
#include <QStringList>

namespace quillory {

// Text as the user sees it: in user-perceived characters (extended grapheme clusters), compared
// by canonical equivalence, so that an edit never splits or miscounts an accented letter or an
// emoji sequence.
class GraphemeText {
public:
    // The text's user-perceived characters.
    static QStringList characters(const QString& text);
    // How many leading characters two texts share, compared by canonical equivalence.
    static qsizetype commonPrefixLength(const QString& a, const QString& b);
    static bool sameText(const QString& a, const QString& b);
    // The first `count` of `characters`, joined.
    static QString joined(const QStringList& characters, qsizetype count);
};

} // namespace quillory
