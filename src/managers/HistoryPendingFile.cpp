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
#include <unistd.h>

namespace quillory {

namespace {

const QString keyVersion = QStringLiteral("version");
const QString keyEntries = QStringLiteral("entries");

// Why `bytes` is not a pending file this version can read whole; none when it is, with its
// entries in `entries`.
std::optional<QString> decode(const QByteArray& bytes, QList<HistoryEntry>& entries) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return parseError.errorString();
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(keyVersion) != QJsonValue(HistoryPendingFile::version))
        return QStringLiteral("形式が違います");
    const QJsonValue list = root.value(keyEntries);
    if (!list.isArray())
        return QStringLiteral("形式が違います");
    for (const QJsonValue& value : list.toArray()) {
        const auto entry =
            value.isObject() ? HistoryEntry::fromJson(value.toObject()) : std::nullopt;
        if (!entry)
            return QStringLiteral("読めない履歴があります");
        entries.append(*entry);
    }
    return std::nullopt;
}

} // namespace

HistoryPendingFile::HistoryPendingFile(const QString& databasePath)
    : path_(QFileInfo(databasePath).dir().filePath(QStringLiteral("history-pending.json"))) {}

QList<HistoryEntry> HistoryPendingFile::load() const {
    QFile file(path_);
    if (!file.exists())
        return {};
    QList<HistoryEntry> entries;
    std::optional<QString> problem;
    if (file.open(QIODevice::ReadOnly))
        problem = decode(file.readAll(), entries);
    else
        problem = file.errorString();
    file.close();
    if (!problem) {
        Logger::history().info(QStringLiteral("前回保存できなかった履歴を読み込みました: %ld件"),
                               entries.size());
        return entries;
    }
    // Kept for the user rather than dropped: the next save here must not overwrite it.
    Logger::history().error(QStringLiteral("保存待ちの履歴ファイルを読み込めません: %s (%s)"),
                            path_, *problem);
    PrivateFile::moveAside(path_, Logger::history());
    return {};
}

bool HistoryPendingFile::save(const std::deque<HistoryEntry>& entries) const {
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
                                path_, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace quillory
