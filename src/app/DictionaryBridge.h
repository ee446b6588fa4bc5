#pragma once

#include "ports/DictionaryPort.h"

namespace quillory {

class DictionaryManager;

// Lets the dictionary page edit the real dictionary, the one the Whisper recogniser prompts with.
class DictionaryBridge : public DictionaryPort {
public:
    explicit DictionaryBridge(DictionaryManager& manager)
        : manager_(manager) {}

    Subscription
    subscribeEntries(std::function<void(const QList<DictionaryEntry>&)> onChange) override;
    std::optional<DictionaryValidationError> validateWord(const QString& word) const override;
    void addWord(const QString& word) override;
    void deleteWord(const QUuid& id) override;

private:
    DictionaryManager& manager_;
};

} // namespace quillory
