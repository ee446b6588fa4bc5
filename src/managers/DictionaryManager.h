#pragma once

#include "common/JsonStore.h"
#include "models/DictionaryEntry.h"
#include "models/DictionaryValidationError.h"
#include "ports/DictionaryPort.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <mutex>
#include <optional>

namespace quillory {

// The user dictionary, kept in "dictionary.json" in the data folder, and the recognition prompt
// built from it. The file is read once, when the manager is created; every add and delete writes
// the whole list. Changes on the main thread; promptString() may be read from any thread.
class DictionaryManager : public DictionaryPort {
    Q_OBJECT
    // True while the file is read, which the constructor does: from outside it reads false.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    // A manager whose file lies in AppPaths::dataFolder().
    DictionaryManager();
    // A manager whose file lies in `folder`.
    explicit DictionaryManager(const QString& folder);

    // The words in use, newest first: a file beyond the limits (more than maxEntries words, or
    // longer words than the page accepts) keeps the rest, out of use.
    const QList<DictionaryEntry>& entries() const override { return entries_; }
    bool isLoading() const { return isLoading_; }
    const QString& fileURL() const { return store_.filePath(); }

    // The recognition prompt, or the empty string when the dictionary is empty.
    QString promptString() const;
    // The number of words in the prompt; any thread, like promptString().
    long promptWordCount() const;

    // The first error that adding this word (as typed) would raise, or none.
    std::optional<DictionaryValidationError> validateWord(const QString& word) const override;
    // Throws DictionaryValidationError, or StoreWriteError when the file cannot be written; on
    // failure nothing changes.
    void addWord(const QString& word) override;
    // An unknown identifier does nothing. A failed write is only logged.
    void deleteWord(const QUuid& id) override;
    // Whether the word is stored already, ignoring case and surrounding white space.
    bool contains(const QString& word) const;

signals:
    void isLoadingChanged(bool loading);

private:
    void setLoading(bool loading);
    void loadDictionary();
    // False (and logged) when the file could not be written.
    bool saveDictionary(const QList<DictionaryEntry>& entries, QString* failure = nullptr);
    // On a word already trimmed.
    std::optional<DictionaryValidationError> check(const QString& word) const;
    void validate(const QString& word) const;
    void setEntries(QList<DictionaryEntry> entries);

    JsonStore store_;
    QList<DictionaryEntry> entries_;
    // The file's other words, as stored: kept in the file by every save, never in the prompt.
    QJsonArray entriesOutOfUse_;
    bool isLoading_ = false;
    // The words as the transcription thread reads them.
    mutable std::mutex wordsMutex_;
    QStringList words_;
};

} // namespace quillory
