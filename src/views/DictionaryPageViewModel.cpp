/*
 * Copies the dictionary port's entry list into row maps for QML and into the keyed list model, and
 * runs the add row. setServices or attach connects to a port and copies its entries at once. Each
 * entriesChanged from the port runs setEntries again, which refreshes both views and the
 * empty-state flag. addWord checks the trimmed text through the port before writing, turns every
 * failure into validationError, and clears the field only when the write succeeds.
 */
#include "views/DictionaryPageViewModel.h"

#include "common/StoreWriteError.h"
#include "common/UserText.h"
#include "models/DictionaryValidationError.h"
#include "ports/DictionaryPort.h"
#include "views/KeyedListModel.h"
#include "views/SettingsPageServices.h"

#include <QVariantMap>

namespace quillory {

DictionaryPageViewModel::DictionaryPageViewModel(QObject* parent)
    : QObject(parent)
    , wordRows_(new KeyedListModel({"id", "word"}, "id", this)) {}

DictionaryPageViewModel::~DictionaryPageViewModel() = default;

SettingsPageServices* DictionaryPageViewModel::services() const {
    return services_.data();
}

void DictionaryPageViewModel::setServices(SettingsPageServices* services) {
    if (services_ == services)
        return;
    services_ = services;
    attach(services ? services->dictionaryPort() : nullptr);
    emit servicesChanged();
}

void DictionaryPageViewModel::attach(DictionaryPort* port) {
    // Drops every connection from the old port to this object, so a port that was replaced can no
    // longer overwrite the list.
    if (port_)
        disconnect(port_, nullptr, this, nullptr);
    port_ = port;
    if (!port_) {
        setEntries({});
        return;
    }
    // The lambda reads port_ when it runs; it is disconnected before port_ changes, so it always
    // reads the port that emitted.
    connect(port_, &DictionaryPort::entriesChanged, this, [this] { setEntries(port_->entries()); });
    setEntries(port_->entries());
}

QVariantMap DictionaryPageViewModel::rowOf(const DictionaryEntry& entry) {
    // The UUID is written without braces; deleteWord hands this same text back to
    // QUuid::fromString.
    return {{QStringLiteral("id"), entry.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("word"), entry.word}};
}

QVariantList DictionaryPageViewModel::entries() const {
    QVariantList list;
    list.reserve(entries_.size());
    for (const auto& entry : entries_)
        list.append(rowOf(entry));
    return list;
}

QString DictionaryPageViewModel::counterText() const {
    // For example, 3 entries with a maximum of N reads "3/N 単語"; the count comes from entries_,
    // the same list that canOpenInput checks.
    return QStringLiteral("%1/%2 単語").arg(count()).arg(DictionaryEntry::maxEntries);
}

bool DictionaryPageViewModel::canOpenInput() const {
    return entries_.size() < DictionaryEntry::maxEntries;
}

void DictionaryPageViewModel::setNewWord(const QString& word) {
    if (word == newWord_)
        return;
    newWord_ = word;
    emit newWordChanged();
    // Any edit withdraws the message about the previous text.
    setValidationError({});
}

bool DictionaryPageViewModel::canAdd() const {
    return !UserText::isBlank(newWord_);
}

void DictionaryPageViewModel::setInputFocused(bool focused) {
    if (focused == isInputFocused_)
        return;
    isInputFocused_ = focused;
    emit isInputFocusedChanged();
}

void DictionaryPageViewModel::openInput() {
    setAddingWord(true);
    setInputFocused(true);
    emit focusRequested();
}

void DictionaryPageViewModel::addWord() {
    if (!port_)
        return;
    // The trimmed text is validated and stored, while newWord_ keeps what was typed until the add
    // succeeds.
    const QString word = UserText::trimmed(newWord_);
    // Checked first, so a word known to be invalid gets its message without a write; the catch
    // below still covers a rejection raised by addWord itself.
    if (const auto error = port_->validateWord(word)) {
        setValidationError(error->errorDescription());
        return;
    }
    try {
        port_->addWord(word);
    } catch (const DictionaryValidationError& error) {
        setValidationError(error.errorDescription());
        return;
    } catch (const StoreWriteError& error) {
        // The dictionary kept its list; the typed word stays for another try.
        setValidationError(error.description());
        return;
    } catch (const std::exception& error) {
        setValidationError(QString::fromUtf8(error.what()));
        return;
    }
    // setNewWord also clears the message, and focusRequested is emitted even when the focus flag
    // was already set.
    setNewWord({});
    setInputFocused(true);
    emit focusRequested();
}

void DictionaryPageViewModel::cancelAddWord() {
    setNewWord({});
    setValidationError({});
    setAddingWord(false);
    setInputFocused(false);
}

void DictionaryPageViewModel::deleteWord(const QString& id) {
    // Text that does not parse becomes a null QUuid, which is passed to the port as it is.
    if (port_)
        port_->deleteWord(QUuid::fromString(id));
}

void DictionaryPageViewModel::setEntries(const QList<DictionaryEntry>& entries) {
    // showsEmptyState depends on both the entries and isAddingWord_, so it is sampled before and
    // after and signalled only when it flips, for example on the last delete while the row is
    // closed.
    const bool wasEmpty = showsEmptyState();
    entries_ = entries;
    QList<QVariantMap> rows;
    rows.reserve(entries_.size());
    for (const auto& entry : entries_)
        rows.append(rowOf(entry));
    wordRows_->setRows(rows);
    emit entriesChanged();
    if (showsEmptyState() != wasEmpty)
        emit showsEmptyStateChanged();
}

void DictionaryPageViewModel::setAddingWord(bool adding) {
    if (adding == isAddingWord_)
        return;
    // Opening the row on an empty dictionary hides the empty state, and closing it shows the empty
    // state again.
    const bool wasEmpty = showsEmptyState();
    isAddingWord_ = adding;
    emit isAddingWordChanged();
    if (showsEmptyState() != wasEmpty)
        emit showsEmptyStateChanged();
}

// The early return keeps repeated clears, such as one on every keystroke from setNewWord, from
// emitting a signal.
void DictionaryPageViewModel::setValidationError(const QString& message) {
    if (message == validationError_)
        return;
    validationError_ = message;
    emit validationErrorChanged();
}

} // namespace quillory
