#pragma once

#include "models/DictionaryEntry.h"
#include "models/DictionaryValidationError.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillory {

// The user dictionary as the dictionary page reaches it. Main thread only.
class DictionaryPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The words in use, newest first; entriesChanged() follows every change.
    [[nodiscard]] virtual const QList<DictionaryEntry>& entries() const = 0;
    // The first error adding this word (as typed) would raise, or none.
    [[nodiscard]] virtual std::optional<DictionaryValidationError>
    validateWord(const QString& word) const = 0;
    // Throws DictionaryValidationError, or StoreWriteError when the word could not be saved.
    virtual void addWord(const QString& word) = 0;
    virtual void deleteWord(const QUuid& id) = 0;

signals:
    void entriesChanged();
};

} // namespace quillory
