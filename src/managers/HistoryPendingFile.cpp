#include "managers/HistoryPendingFile.h"

#include "common/Logger.h"
#include "common/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quillory {

namespace {

const QString keyVersion = QStringLiteral("version");
const QString keyEntries = QStringLiteral("entries");

// A pending file's content as far as this version can read it.
struct Decoded {
    // Why it is no pending file this version can read at all; none when it is one.
    std::optional<QString> problem;
    QList<HistoryEntry> entries;
    // Entries in it that cannot be read.
    qsizetype unreadable = 0;
};

Decoded decode(const QByteArray& bytes) {
    Decoded decoded;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        decoded.problem = parseError.errorString();
        return decoded;
    }
    const QJsonObject root = document.object();
    const QJsonValue list = root.value(keyEntries);
    if (!document.isObject() || root.value(keyVersion) != QJsonValue(HistoryPendingFile::version) ||
        !list.isArray()) {
        decoded.problem = QStringLiteral("形式が違います");
        return decoded;
    }
    for (const QJsonValue& value : list.toArray()) {
        const auto entry =
            value.isObject() ? HistoryEntry::fromJson(value.toObject()) : std::nullopt;
        if (entry)
            decoded.entries.append(*entry);
        else
            ++decoded.unreadable;
    }
    return decoded;
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The modification time of the regular file at `path` in nanoseconds; none when there is none.
std::optional<std::int64_t> modifiedAt(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// Whether `name` is one of the temporary files a replacement of `fileName` writes
// (PrivateFile::replace: the name, a dot and six letters or digits) before it renames it over the
// file.
bool isTemporaryName(const QString& name, const QString& fileName) {
    constexpr qsizetype randomPart = 6;
    if (name.size() != fileName.size() + 1 + randomPart || !name.startsWith(fileName + u'.'))
        return false;
    return std::all_of(name.end() - randomPart, name.end(),
                       [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); });
}

} // namespace

HistoryPendingFile::HistoryPendingFile(const QString& databasePath)
    : path_(QFileInfo(databasePath).dir().filePath(QStringLiteral("history-pending.json"))) {}

void HistoryPendingFile::takeUpInterruptedReplacements() const {
    const QFileInfo fileInfo(path_);
    const QString fileName = fileInfo.fileName();
    std::vector<std::pair<std::int64_t, QString>> temporaries;
    const QStringList names = fileInfo.dir().entryList({fileName + QStringLiteral(".*")},
                                                       QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString path = fileInfo.dir().filePath(name);
        const auto at = modifiedAt(path);
        if (at && isTemporaryName(name, fileName))
            temporaries.emplace_back(*at, path);
    }
    // Oldest first: when a kill cut several short, the newest readable one is taken last.
    std::sort(temporaries.begin(), temporaries.end());
    for (const auto& [at, temporary] : temporaries) {
        const auto fileAt = modifiedAt(path_);
        const bool newer = !fileAt || at >= *fileAt;
        QString error;
        const std::optional<QByteArray> bytes =
            newer ? PrivateFile::read(temporary, error) : std::nullopt;
        if (bytes && !decode(*bytes).problem) {
            // Written whole and not renamed yet: the rename the kill prevented.
            if (::rename(QFile::encodeName(temporary).constData(),
                         QFile::encodeName(path_).constData()) == 0) {
                Logger::history().info(
                    QStringLiteral("中断された保存待ちの履歴の書き換えを完了しました: %s"), path_);
                continue;
            }
            Logger::history().error(
                QStringLiteral("中断された保存待ちの履歴の書き換えを完了できません: %s (%s)"),
                temporary, systemError(errno));
            continue;
        }
        // Older than the file it was to replace, or cut short while it was written: the file
        // holds what was kept.
        if (::unlink(QFile::encodeName(temporary).constData()) == 0)
            Logger::history().info(
                QStringLiteral("保存待ちの履歴の古い一時ファイルを削除しました: %s"), temporary);
        else
            Logger::history().error(
                QStringLiteral("保存待ちの履歴の一時ファイルを削除できません: %s (%s)"), temporary,
                systemError(errno));
    }
}

HistoryPendingFile::Kept HistoryPendingFile::load() const {
    takeUpInterruptedReplacements();
    if (!QFile::exists(path_))
        return {};
    QString error;
    const std::optional<QByteArray> bytes = PrivateFile::read(path_, error);
    Decoded decoded;
    if (bytes)
        decoded = decode(*bytes);
    else
        decoded.problem = error;
    if (decoded.problem) {
        // Kept for the user rather than dropped: the next save here must not overwrite it.
        Logger::history().error(QStringLiteral("保存待ちの履歴ファイルを読み込めません: %s (%s)"),
                                path_, *decoded.problem);
        PrivateFile::moveAside(path_, Logger::history());
        return {};
    }
    Kept kept{decoded.entries, true};
    if (decoded.unreadable > 0) {
        Logger::history().error(
            QStringLiteral("保存待ちの履歴ファイルに読めない履歴が%ld件あります: %s"),
            decoded.unreadable, path_);
        if (decoded.entries.isEmpty()) {
            PrivateFile::moveAside(path_, Logger::history());
            return {};
        }
        // The whole file stays with the user, the readable entries are stored. A copy first:
        // until the file holds only those, it stays as it was.
        if (PrivateFile::keepAside(path_, *bytes, Logger::history())) {
            save(decoded.entries);
        } else if (PrivateFile::moveAside(path_, Logger::history())) {
            // No room for a copy: the file itself goes aside, the readable entries are written
            // anew if they can be.
            kept.onDisk = save(decoded.entries);
        }
    }
    Logger::history().info(QStringLiteral("前回保存できなかった履歴を読み込みました: %ld件"),
                           kept.entries.size());
    return kept;
}

bool HistoryPendingFile::save(const QList<HistoryEntry>& entries) const {
    QJsonArray list;
    for (const HistoryEntry& entry : entries)
        list.append(entry.toJson());
    QJsonObject root;
    root.insert(keyVersion, version);
    root.insert(keyEntries, list);
    if (const auto failure = PrivateFile::replace(path_, QJsonDocument(root).toJson())) {
        Logger::history().error(QStringLiteral("保存待ちの履歴を書き込めません: %s (%s)"), path_,
                                *failure);
        return false;
    }
    return true;
}

void HistoryPendingFile::remove() const {
    if (::unlink(QFile::encodeName(path_).constData()) != 0 && errno != ENOENT)
        Logger::history().error(QStringLiteral("保存待ちの履歴ファイルを削除できません: %s (%s)"),
                                path_, systemError(errno));
}

} // namespace quillory
