/*
 * Passes the dictionary page's calls straight through to the dictionary manager, which must
 * outlive the bridge.
 */
#include "app/DictionaryBridge.h"

#include "managers/DictionaryManager.h"

namespace quillory {

Subscription
DictionaryBridge::subscribeEntries(std::function<void(const QList<DictionaryEntry>&)> onChange) {
    return manager_.entries().subscribe(std::move(onChange));
}

// Only reports a problem; nothing is added here, so the page decides whether to call addWord
// afterwards.
std::optional<DictionaryValidationError> DictionaryBridge::validateWord(const QString& word) const {
    return manager_.validateWord(word);
}

void DictionaryBridge::addWord(const QString& word) {
    manager_.addWord(word);
}

void DictionaryBridge::deleteWord(const QUuid& id) {
    manager_.deleteWord(id);
}

} // namespace quillory
