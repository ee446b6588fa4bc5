#pragma once

#include <QList>
#include <QString>

#include <vector>

namespace quillory {

// A text searched under canonical equivalence without being changed by the search: a precomposed
// letter matches its decomposed spelling (and the other way round), yet what is found is a span of
// the text as it was given, so the characters around it stay exactly as they were. Matches cover
// whole user-perceived characters: a search never splits a letter from its combining marks.
class CanonicalText {
public:
    // A found occurrence, as UTF-16 positions of the original text.
    struct Span {
        qsizetype start = 0;
        qsizetype end = 0;
    };

    explicit CanonicalText(const QString& text);

    // The canonically composed form of `text`, as searches compare it.
    static QString composed(const QString& text);

    // Where `pattern` occurs, from the start on, without overlap; none for an empty pattern.
    QList<Span> find(const QString& pattern) const;

private:
    QString composed_;
    // For each UTF-16 position of composed_ (and its end): the position in the original text
    // where a character starts there, or -1 inside a character.
    std::vector<qsizetype> originalAt_;
};

} // namespace quillory
