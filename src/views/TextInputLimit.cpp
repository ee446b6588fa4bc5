/*
 * Keeps a target editor within maximumLength by filtering its key, input method, middle-click and
 * drop events, but only while characterLimit is above zero and the editor is not readOnly. Text
 * that fits in room() passes untouched. A typed key that does not fit is swallowed, and an input
 * method's commit string is shortened in place. Pastes and drops that do not fit are swallowed and
 * replayed by insertFitting with the part that fitting() cuts at a grapheme boundary.
 */
#include "views/TextInputLimit.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillory {

namespace {

// Text a key press would put into the editor: printable characters, a line break or a tab.
// Control characters (Backspace, Delete, Ctrl+letter) edit or move instead.
bool insertsText(const QString& text) {
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        // Surrogates count so that a key sending a character outside the BMP as a surrogate pair
        // is treated as text; isPrint is false for each half.
        return c.isPrint() || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
               c == QLatin1Char('\t') || c.isSurrogate();
    });
}

int intProperty(const QObject* object, const char* name) {
    return object->property(name).toInt();
}

} // namespace

TextInputLimit::~TextInputLimit() {
    // target_ is a QPointer, so an editor destroyed first reads as null here and is skipped.
    if (target_)
        target_->removeEventFilter(this);
}

void TextInputLimit::setTarget(QQuickItem* target) {
    if (target_ == target)
        return;
    if (target_)
        target_->removeEventFilter(this);
    target_ = target;
    if (target_)
        target_->installEventFilter(this);
    emit targetChanged();
}

void TextInputLimit::setCharacterLimit(int limit) {
    if (characterLimit_ == limit)
        return;
    characterLimit_ = limit;
    emit characterLimitChanged();
}

QString TextInputLimit::fitting(const QString& insertion, qsizetype room) {
    // Zero or negative room, as when the editor already exceeds the maximum, gives empty text.
    if (room <= 0)
        return {};
    if (insertion.size() <= room)
        return insertion;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, insertion);
    finder.setPosition(room);
    // Example: "ab" plus a surrogate-pair emoji is 4 units. With room 3, position 3 splits the
    // pair and is no boundary, so the previous boundary 2 gives "ab".
    const qsizetype end = finder.isAtBoundary() ? room : finder.toPreviousBoundary();
    return insertion.left(std::max<qsizetype>(0, end));
}

qsizetype TextInputLimit::selectedLength() const {
    // Taken absolute, so the order of the selection's two ends does not matter; 0 with no
    // selection.
    return std::abs(intProperty(target_, "selectionEnd") - intProperty(target_, "selectionStart"));
}

qsizetype TextInputLimit::room(qsizetype replaced) const {
    // Example: limit 2000 gives a maximum of 20000. Length 19990 with 5 units replaced leaves
    // 20000 - 19985 = 15. The result is negative once the editor is over the maximum.
    return maximumLength() - (intProperty(target_, "length") - replaced);
}

void TextInputLimit::insertFitting(const QString& text, int position, bool replace) {
    if (replace) {
        const int start = intProperty(target_, "selectionStart");
        const int end = intProperty(target_, "selectionEnd");
        // The selection is removed first and the text goes in at its start, so room(0) below
        // already sees the shorter length.
        if (start != end) {
            QMetaObject::invokeMethod(target_, "remove", Q_ARG(int, start), Q_ARG(int, end));
            position = start;
        }
    }
    const QString fitted = fitting(text, room(0));
    if (fitted.isEmpty())
        return;
    QMetaObject::invokeMethod(target_, "insert", Q_ARG(int, position), Q_ARG(QString, fitted));
    target_->setProperty("cursorPosition", position + static_cast<int>(fitted.size()));
}

bool TextInputLimit::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_ || characterLimit_ <= 0 || target_->property("readOnly").toBool())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        return filterKeyPress(event);
    case QEvent::InputMethod:
        return filterInputMethod(event);
    case QEvent::MouseButtonRelease:
        return filterMiddleClick(event);
    case QEvent::Drop:
        return filterDrop(event);
    default:
        return false;
    }
}

bool TextInputLimit::filterKeyPress(QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Paste)) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
        // Text that fits in place of the selection is left to the editor's own paste. Otherwise
        // the part that fits is inserted here and the key is swallowed.
        if (text.size() <= room(selectedLength()))
            return false;
        insertFitting(text, intProperty(target_, "cursorPosition"), true);
        return true;
    }
    const QString text = key->text();
    if (!insertsText(text))
        return false;
    // Refused: the key would go beyond the limit.
    return text.size() > room(selectedLength());
}

bool TextInputLimit::filterInputMethod(QEvent* event) {
    auto* input = static_cast<QInputMethodEvent*>(event);
    const QString commit = input->commitString();
    // The commit replaces both the selection and the event's replacement range; a negative
    // replacement length counts as none.
    const qsizetype replaced = selectedLength() + std::max(0, input->replacementLength());
    if (commit.size() > room(replaced)) {
        input->setCommitString(fitting(commit, room(replaced)), input->replacementStart(),
                               input->replacementLength());
    }
    // The event still goes on, so the editor applies the shortened commit as usual.
    return false;
}

bool TextInputLimit::filterMiddleClick(QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mouse->button() != Qt::MiddleButton || !clipboard->supportsSelection())
        return false;
    // The editor puts the selection at the click, in place of nothing.
    const QString text = clipboard->text(QClipboard::Selection);
    if (text.size() <= room(0))
        return false;
    int position = 0;
    // positionAt maps the click to a character index; position stays 0 if the call fails.
    QMetaObject::invokeMethod(target_, "positionAt", Q_RETURN_ARG(int, position),
                              Q_ARG(qreal, mouse->position().x()),
                              Q_ARG(qreal, mouse->position().y()));
    insertFitting(text, position, false);
    // Swallowed so the editor does not paste the whole selection as well.
    mouse->accept();
    return true;
}

bool TextInputLimit::filterDrop(QEvent* event) {
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* data = drop->mimeData();
    // A drag inside the editor moves its own text.
    if (!data || !data->hasText() || drop->source() == target_)
        return false;
    const QString text = data->text();
    if (text.size() <= room(0))
        return false;
    // The editor forgets the drag as if it had left, and takes what fits.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(target_, &leave);
    int position = 0;
    QMetaObject::invokeMethod(target_, "positionAt", Q_RETURN_ARG(int, position),
                              Q_ARG(qreal, drop->position().x()),
                              Q_ARG(qreal, drop->position().y()));
    insertFitting(text, position, false);
    // Swallowed so the editor does not insert the full text as well.
    drop->acceptProposedAction();
    return true;
}

} // namespace quillory
