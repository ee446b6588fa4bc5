#pragma once

#include "models/DictionaryEntry.h"
#include "ports/DictionaryPort.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class KeyedListModel;
class SettingsPageServices;

// The dictionary page's state: the words of the shared dictionary, the add row (its text, whether
// it is open and focused, its message) and the counter. The page makes one when it is built and
// drops it when it is left, so the row starts closed every time.
class DictionaryPageViewModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("views/SettingsPageServices.h")
    Q_MOC_INCLUDE("views/KeyedListModel.h")
    QML_ELEMENT
    // Attaches the model to `services.dictionaryPort()`.
    Q_PROPERTY(quillory::SettingsPageServices* services READ services WRITE setServices NOTIFY
                   servicesChanged)
    // [{ id, word }], newest first.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    // The same rows for the list view: an add or a delete changes only its own row.
    Q_PROPERTY(quillory::KeyedListModel* wordRows READ wordRows CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY entriesChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY entriesChanged)
    // The header's "追加": off once the dictionary is full.
    Q_PROPERTY(bool canOpenInput READ canOpenInput NOTIFY entriesChanged)
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY showsEmptyStateChanged)
    Q_PROPERTY(QString newWord READ newWord WRITE setNewWord NOTIFY newWordChanged)
    // The add row's "追加": off while the trimmed word is empty.
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY newWordChanged)
    Q_PROPERTY(bool isAddingWord READ isAddingWord NOTIFY isAddingWordChanged)
    Q_PROPERTY(
        bool isInputFocused READ isInputFocused WRITE setInputFocused NOTIFY isInputFocusedChanged)
    // Empty when there is no message.
    Q_PROPERTY(QString validationError READ validationError NOTIFY validationErrorChanged)

public:
    explicit DictionaryPageViewModel(QObject* parent = nullptr);
    ~DictionaryPageViewModel() override;

    SettingsPageServices* services() const;
    void setServices(SettingsPageServices* services);
    // Attaches to `port` directly (tests); null detaches.
    void attach(DictionaryPort* port);

    QVariantList entries() const;
    KeyedListModel* wordRows() const { return wordRows_; }
    const QList<DictionaryEntry>& entryList() const { return entries_; }
    int count() const { return static_cast<int>(entries_.size()); }
    QString counterText() const;
    bool canOpenInput() const;
    bool showsEmptyState() const { return entries_.isEmpty() && !isAddingWord_; }
    QString newWord() const { return newWord_; }
    void setNewWord(const QString& word);
    bool canAdd() const;
    bool isAddingWord() const { return isAddingWord_; }
    bool isInputFocused() const { return isInputFocused_; }
    void setInputFocused(bool focused);
    QString validationError() const { return validationError_; }

    // Opens the add row and puts the focus into it; an open row keeps its text and message.
    Q_INVOKABLE void openInput();
    // Adds the typed word; on success the field empties and the row stays open and focused.
    Q_INVOKABLE void addWord();
    // Closes the row, dropping its text and message.
    Q_INVOKABLE void cancelAddWord();
    Q_INVOKABLE void deleteWord(const QString& id);

signals:
    void servicesChanged();
    void entriesChanged();
    void showsEmptyStateChanged();
    void newWordChanged();
    void isAddingWordChanged();
    void isInputFocusedChanged();
    void validationErrorChanged();
    // The field should take the keyboard focus (also when the flag was already set).
    void focusRequested();

private:
    static QVariantMap rowOf(const DictionaryEntry& entry);
    void setEntries(const QList<DictionaryEntry>& entries);
    void setAddingWord(bool adding);
    void setValidationError(const QString& message);

    QPointer<SettingsPageServices> services_;
    QPointer<DictionaryPort> port_;
    QList<DictionaryEntry> entries_;
    KeyedListModel* wordRows_; // a child
    QString newWord_;
    bool isAddingWord_ = false;
    bool isInputFocused_ = false;
    QString validationError_;
};

} // namespace quillory
