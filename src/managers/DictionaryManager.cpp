#include "managers/DictionaryManager.h"

#include "common/AppPaths.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/StoreWriteError.h"
#include "common/UserText.h"
#include "models/DictionaryData.h"

#include <algorithm>

namespace quillory {

using Kind = DictionaryValidationError::Kind;

DictionaryManager::DictionaryManager()
    : DictionaryManager(AppPaths::dataFolder()) {}

DictionaryManager::DictionaryManager(const QString& folder)
    : store_(folder, QStringLiteral("dictionary.json"), Logger::settings(),
             {QStringLiteral("辞書ファイルが存在しません。新規作成します。"),
              QStringLiteral("辞書の読み込みに失敗: %s"), QStringLiteral("辞書の保存に失敗: %s")}) {
    loadDictionary();
}

QString DictionaryManager::promptString() const {
    std::lock_guard lock(wordsMutex_);
    if (words_.isEmpty())
        return {};
    return QStringLiteral("以下の単語が含まれる可能性があります: ") +
           words_.join(QStringLiteral("、"));
}

long DictionaryManager::promptWordCount() const {
    std::lock_guard lock(wordsMutex_);
    return static_cast<long>(words_.size());
}

std::optional<DictionaryValidationError>
DictionaryManager::validateWord(const QString& word) const {
    return check(UserText::trimmed(word));
}

std::optional<DictionaryValidationError> DictionaryManager::check(const QString& word) const {
    if (word.isEmpty())
        return DictionaryValidationError(Kind::Empty);
    if (UserText::length(word) > DictionaryEntry::maxWordLength)
        return DictionaryValidationError(Kind::TooLong);
    if (contains(word))
        return DictionaryValidationError(Kind::Duplicate);
    if (entries_.get().size() >= DictionaryEntry::maxEntries)
        return DictionaryValidationError(Kind::MaxReached);
    return std::nullopt;
}

void DictionaryManager::validate(const QString& word) const {
    if (auto error = check(word))
        throw *error;
}

bool DictionaryManager::contains(const QString& word) const {
    const QString candidate = UserText::caseInsensitiveKey(UserText::trimmed(word));
    const auto& list = entries_.get();
    return std::any_of(list.begin(), list.end(), [&](const DictionaryEntry& e) {
        return UserText::caseInsensitiveKey(e.word) == candidate;
    });
}

void DictionaryManager::addWord(const QString& word) {
    const QString w = UserText::trimmed(word);
    validate(w);
    auto list = entries_.get();
    list.prepend(
        DictionaryEntry{QUuid::createUuid(), w, MainThread::scheduler().currentDateTime()});
    // A word that did not reach the file would silently vanish at the next start: keep the
    // list as it was and let the caller show why.
    QString failure;
    if (!saveDictionary(list, &failure))
        throw StoreWriteError(failure);
    setEntries(std::move(list));
    Logger::settings().info(QStringLiteral("辞書に単語を追加: %s"), Private(w));
}

void DictionaryManager::deleteWord(const QUuid& id) {
    auto list = entries_.get();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const DictionaryEntry& e) { return e.id == id; });
    if (it == list.end())
        return;
    const QString word = it->word;
    list.erase(it);
    saveDictionary(list);
    setEntries(std::move(list));
    Logger::settings().info(QStringLiteral("辞書から単語を削除: %s"), Private(word));
}

void DictionaryManager::setEntries(QList<DictionaryEntry> entries) {
    QStringList words;
    words.reserve(entries.size());
    for (const auto& entry : entries)
        words.append(entry.word);
    {
        std::lock_guard lock(wordsMutex_);
        words_ = std::move(words);
    }
    entries_.set(std::move(entries));
}

void DictionaryManager::loadDictionary() {
    isLoading_.set(true);
    const auto result = store_.load([this](const QJsonObject& root) {
        QList<DictionaryEntry> entries = DictionaryData::fromJson(root).entries;
        // A word past the limit (edited by hand, or from an older version) would only slow
        // down every transcription's prompt.
        const auto dropped = entries.removeIf([](const DictionaryEntry& entry) {
            return UserText::length(entry.word) > DictionaryEntry::maxWordLength;
        });
        if (dropped > 0)
            Logger::settings().error(
                QStringLiteral("%ld文字を超える辞書の単語を読み込みませんでした: %ld件"),
                static_cast<long>(DictionaryEntry::maxWordLength), static_cast<long>(dropped));
        setEntries(std::move(entries));
    });
    if (result == JsonStore::LoadResult::Loaded)
        Logger::settings().info(QStringLiteral("辞書を読み込み完了: %ld件"), entries_.get().size());
    isLoading_.set(false);
}

bool DictionaryManager::saveDictionary(const QList<DictionaryEntry>& entries, QString* failure) {
    DictionaryData data;
    data.entries = entries;
    if (!store_.save(data.toJson(), failure))
        return false;
    Logger::settings().debug(QStringLiteral("辞書を保存: %ld件"), data.entries.size());
    return true;
}

} // namespace quillory
