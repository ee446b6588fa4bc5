#pragma once

#include "common/Subscription.h"
#include "models/DictionaryEntry.h"
#include "models/DictionaryValidationError.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillory {

// The user dictionary as the dictionary page reaches it. Main thread only.
class DictionaryPort {
public:
    virtual ~DictionaryPort() = default;

    // Calls back at once with the words (newest first) and then on every change.
    [[nodiscard]] virtual Subscription
    subscribeEntries(std::function<void(const QList<DictionaryEntry>&)> onChange) = 0;
    // The first error adding this word (as typed) would raise, or none.
    virtual std::optional<DictionaryValidationError> validateWord(const QString& word) const = 0;
    // Throws DictionaryValidationError, or StoreWriteError when the word could not be saved.
    virtual void addWord(const QString& word) = 0;
    virtual void deleteWord(const QUuid& id) = 0;
};

} // namespace quillory
