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

#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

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

} // namespace

HistoryPendingFile::HistoryPendingFile(const QString& databasePath)
    : path_(QFileInfo(databasePath).dir().filePath(QStringLiteral("history-pending.json"))) {}

HistoryPendingFile::Kept HistoryPendingFile::load() const {
    PrivateFile::takeUpLeftovers(path_, Logger::history(),
                                 [](const QByteArray& bytes) { return !decode(bytes).problem; });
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
