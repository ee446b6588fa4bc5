#include "common/CanonicalText.h"

#include <QTextBoundaryFinder>

namespace quillory {

namespace {

// Composition never reaches across the boundary of a user-perceived character, so composing
// character by character gives the composed form of the whole and keeps track of where each
// character came from.
template <typename OnCharacter>
void forEachCharacter(const QString& text, OnCharacter onCharacter) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype end = 0;
    while ((end = finder.toNextBoundary()) >= 0) {
        if (end > start)
            onCharacter(start, end);
        start = end;
    }
}

} // namespace

CanonicalText::CanonicalText(const QString& text) {
    originalAt_.reserve(text.size() + 1);
    if (text.normalized(QString::NormalizationForm_C) == text) {
        // Already composed (the usual case): the positions are the same in both.
        composed_ = text;
        originalAt_.assign(text.size() + 1, -1);
        forEachCharacter(text, [&](qsizetype start, qsizetype) { originalAt_[start] = start; });
        originalAt_[text.size()] = text.size();
        return;
    }
    composed_.reserve(text.size());
    forEachCharacter(text, [&](qsizetype start, qsizetype end) {
        const QString character =
            text.mid(start, end - start).normalized(QString::NormalizationForm_C);
        originalAt_.push_back(start);
        originalAt_.insert(originalAt_.end(), character.size() - 1, -1);
        composed_ += character;
    });
    originalAt_.push_back(text.size());
}

QString CanonicalText::composed(const QString& text) {
    return CanonicalText(text).composed_;
}

QList<CanonicalText::Span> CanonicalText::find(const QString& pattern) const {
    QList<Span> spans;
    if (pattern.isEmpty())
        return spans;
    qsizetype from = 0;
    qsizetype at = 0;
    while ((at = composed_.indexOf(pattern, from, Qt::CaseSensitive)) >= 0) {
        const qsizetype end = at + pattern.size();
        if (originalAt_[at] < 0 || originalAt_[end] < 0) {
            from = at + 1; // only part of a character: look further on
            continue;
        }
        spans.append(Span{originalAt_[at], originalAt_[end]});
        from = end;
    }
    return spans;
}

} // namespace quillory
