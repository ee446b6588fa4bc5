#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QEvent;

namespace quillory {

// Keeps a multi-line text editor (TextEdit, TextArea) from taking text far beyond what its page
// can use. Qt's editor lays out a paragraph whole on every change, so a pasted file of megabytes
// froze the window for minutes, and then again on every keystroke. Typing past the page's own
// `characterLimit` stays possible (its counter turns red), but past `maximumLength`, that limit
// times `headroom` in UTF-16 units, nothing more goes in: a paste, a middle-click paste, a drop or
// an input method's text is cut to the room left (at a character boundary), a typed key does
// nothing. Deleting, moving and selecting are untouched.
//
//   TextArea { id: area }
//   TextInputLimit { target: area; characterLimit: 2000 }
class TextInputLimit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(
        int characterLimit READ characterLimit WRITE setCharacterLimit NOTIFY characterLimitChanged)
    Q_PROPERTY(int maximumLength READ maximumLength NOTIFY characterLimitChanged)

public:
    // Room for every character of the limit to be a long emoji sequence, and for a text of
    // several times the limit to be pasted and then cut down, while typing stays quick.
    static constexpr int headroom = 10;

    using QObject::QObject;
    ~TextInputLimit() override;

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* target);
    int characterLimit() const { return characterLimit_; }
    void setCharacterLimit(int limit);
    int maximumLength() const { return characterLimit_ * headroom; }

    // The longest start of `insertion` of at most `room` UTF-16 units that ends at a character
    // boundary; empty when there is no room.
    static QString fitting(const QString& insertion, qsizetype room);

signals:
    void targetChanged();
    void characterLimitChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Room left when the selection is replaced; `replaced` is what the insertion takes away.
    qsizetype room(qsizetype replaced) const;
    qsizetype selectedLength() const;
    // Inserts what fits of `text` at `position`, after removing the selection when `replace`.
    void insertFitting(const QString& text, int position, bool replace);
    bool filterKeyPress(QEvent* event);
    bool filterInputMethod(QEvent* event);
    bool filterMiddleClick(QEvent* event);
    bool filterDrop(QEvent* event);

    QPointer<QQuickItem> target_;
    int characterLimit_ = 0;
};

} // namespace quillory
