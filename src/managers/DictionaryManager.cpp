/*
 * Keeps the user dictionary: reads the JSON store once in the constructor, splits the file's words
 * into those in use and those kept out of use, and writes the whole list back on every add or
 * delete. The words in use live twice: entries_ for the main thread and words_, under wordsMutex_,
 * from which the prompt is built on any thread. setEntries updates both together, and adds and
 * deletes work on a copy so the stored list changes only after the edit is built.
 */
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
    // The lock guards only words_; entries_ is never read here, so a main-thread edit cannot race
    // the transcription thread.
    std::lock_guard lock(wordsMutex_);
    // An empty dictionary yields an empty prompt, without the leading sentence.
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

// The first failing check wins, in this order: a word that is both a duplicate and beyond the cap
// reports Duplicate.
std::optional<DictionaryValidationError> DictionaryManager::check(const QString& word) const {
    if (word.isEmpty())
        return DictionaryValidationError(Kind::Empty);
    if (UserText::length(word) > DictionaryEntry::maxWordLength)
        return DictionaryValidationError(Kind::TooLong);
    if (contains(word))
        return DictionaryValidationError(Kind::Duplicate);
    // Counts only words in use; those the loader kept out of use do not fill the cap.
    if (entries_.size() >= DictionaryEntry::maxEntries)
        return DictionaryValidationError(Kind::MaxReached);
    return std::nullopt;
}

void DictionaryManager::validate(const QString& word) const {
    if (auto error = check(word))
        throw *error;
}

bool DictionaryManager::contains(const QString& word) const {
    // Both sides go through the same case-insensitive key, so "Foo " matches a stored "foo".
    const QString candidate = UserText::caseInsensitiveKey(UserText::trimmed(word));
    const auto& list = entries_;
    return std::any_of(list.begin(), list.end(), [&](const DictionaryEntry& e) {
        return UserText::caseInsensitiveKey(e.word) == candidate;
    });
}

void DictionaryManager::addWord(const QString& word) {
    const QString w = UserText::trimmed(word);
    validate(w);
    auto list = entries_;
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
    auto list = entries_;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const DictionaryEntry& e) { return e.id == id; });
    if (it == list.end())
        return;
    const QString word = it->word;
    list.erase(it);
    // Unlike addWord, the save result is not checked: the word leaves memory and the prompt even
    // if the file keeps it.
    saveDictionary(list);
    setEntries(std::move(list));
    Logger::settings().info(QStringLiteral("辞書から単語を削除: %s"), Private(word));
}

void DictionaryManager::setEntries(QList<DictionaryEntry> entries) {
    // Built outside the lock so the transcription thread waits only for the swap.
    QStringList words;
    words.reserve(entries.size());
    for (const auto& entry : entries)
        words.append(entry.word);
    {
        std::lock_guard lock(wordsMutex_);
        words_ = std::move(words);
    }
    entries_ = std::move(entries);
    emit entriesChanged();
}

void DictionaryManager::loadDictionary() {
    setLoading(true);
    const auto result = store_.load([this](const QJsonObject& root) {
        const QList<DictionaryEntry> stored = DictionaryData::fromJson(root).entries;
        // Out-of-use words are taken from this raw array at the same index, so they are written
        // back exactly as the file held them.
        const QJsonArray storedJson = root.value(QStringLiteral("entries")).toArray();
        // A file edited by hand (or by an older version) can hold words the page would refuse;
        // every word in use goes into every transcription's prompt. What lies beyond the limits
        // stays in the file (written back as it was) but out of use.
        QList<DictionaryEntry> inUse;
        QJsonArray outOfUse;
        long tooLong = 0;
        long beyondCount = 0;
        for (qsizetype i = 0; i < stored.size(); ++i) {
            // Length is tested first, so a too-long word never counts toward the cap. E.g. with a
            // cap of N and a file of N + 2 words, one of them too long, N stay in use, one is too
            // long and one is beyond.
            if (UserText::exceeds(stored[i].word, DictionaryEntry::maxWordLength)) {
                ++tooLong;
                outOfUse.append(storedJson[i]);
            } else if (inUse.size() >= DictionaryEntry::maxEntries) {
                ++beyondCount;
                outOfUse.append(storedJson[i]);
            } else {
                inUse.append(stored[i]);
            }
        }
        if (tooLong > 0)
            Logger::settings().error(
                QStringLiteral("%ld文字を超える辞書の単語%ld件を使わずにファイルに残します"),
                static_cast<long>(DictionaryEntry::maxWordLength), tooLong);
        if (beyondCount > 0)
            Logger::settings().error(
                QStringLiteral(
                    "辞書の単語数の上限（%ld件）を超えた%ld件を使わずにファイルに残します"),
                static_cast<long>(DictionaryEntry::maxEntries), beyondCount);
        entriesOutOfUse_ = std::move(outOfUse);
        setEntries(std::move(inUse));
    });
    if (result == JsonStore::LoadResult::Loaded)
        Logger::settings().info(QStringLiteral("辞書を読み込み完了: %ld件"), entries_.size());
    setLoading(false);
}

bool DictionaryManager::saveDictionary(const QList<DictionaryEntry>& entries, QString* failure) {
    DictionaryData data;
    data.entries = entries;
    QJsonObject root = data.toJson();
    // Out-of-use words are appended after those in use, so the file lists the words in use first.
    if (!entriesOutOfUse_.isEmpty()) {
        QJsonArray all = root.value(QStringLiteral("entries")).toArray();
        for (const auto& entry : entriesOutOfUse_)
            all.append(entry);
        root.insert(QStringLiteral("entries"), all);
    }
    // failure, when given, receives the store's description, which addWord throws.
    if (!store_.save(root, failure))
        return false;
    // The count logged covers only the words in use.
    Logger::settings().debug(QStringLiteral("辞書を保存: %ld件"), data.entries.size());
    return true;
}

void DictionaryManager::setLoading(bool loading) {
    isLoading_ = loading;
    emit isLoadingChanged(loading);
}

} // namespace quillory
