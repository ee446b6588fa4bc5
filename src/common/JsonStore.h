#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <stdexcept>

namespace quillory {

class Logger;

// One JSON file of the program's data folder holding one record: read once when its store is
// created, written whole and atomically after every change. The file is UTF-8 and pretty-printed;
// on reading every key the record knows is required and keys it does not know are ignored.
//
// The folder is private to the user (0700) and so is the file (0600). A save that fails (a full
// disk, a read-only folder) leaves the previous file as it was.
//
// A file that exists but cannot be read is moved aside (to "<name>.unreadable-<UTC time>") before
// the store starts with its defaults, so the next save cannot destroy what the user had written.
// A save that the end of an earlier process cut short is taken up first: the newer whole record
// it had written is taken as the file (PrivateFile::takeUpLeftovers).
class JsonStore {
public:
    // Why a file could not be turned into its record; what() is a Japanese description.
    class DecodeError : public std::runtime_error {
    public:
        explicit DecodeError(const QString& description);
        QString description() const { return QString::fromUtf8(what()); }
    };

    // Log formats of the store that owns the file. `missing` is logged at info level,
    // `readFailed` and `saveFailed` (each with one %s for the error's description) at error level.
    struct Messages {
        QString missing;
        QString readFailed;
        QString saveFailed;
    };

    enum class LoadResult { Missing, Loaded, Unreadable };

    // Creates `folder` with its parents (a failure is ignored: later saves fail and are logged).
    JsonStore(const QString& folder, const QString& fileName, Logger& logger, Messages messages);

    const QString& filePath() const { return filePath_; }

    // Reads the file and hands its root object to `decode`, which throws DecodeError when the
    // content does not fit its record.
    LoadResult load(const std::function<void(const QJsonObject&)>& decode);
    // Writes `root` atomically; false (and logged) on failure. `failure`, when given, receives
    // the `saveFailed` message with the reason, fit to show the user.
    bool save(const QJsonObject& root, QString* failure = nullptr);

    // Whether `bytes` is one whole JSON object, as a save writes it: a file cut short while it
    // was written lacks at least its last brace.
    static bool isWholeObject(const QByteArray& bytes);

    // Strict reads: each throws DecodeError when the key is missing or holds another type.
    static QJsonValue require(const QJsonObject& object, const QString& key);
    static QString requireString(const QJsonObject& object, const QString& key);
    static bool requireBool(const QJsonObject& object, const QString& key);
    static qint64 requireInteger(const QJsonObject& object, const QString& key);
    static QJsonArray requireArray(const QJsonObject& object, const QString& key);
    static QJsonObject requireObject(const QJsonObject& object, const QString& key);
    static QJsonObject requireObject(const QJsonValue& value, const QString& what);
    // A UUID in its 36-character form with hyphens.
    static QUuid requireUuid(const QJsonObject& object, const QString& key);
    // An RFC 3339 date-time with whole seconds and "Z" or a "+hh:mm"/"-hh:mm" offset.
    static QDateTime requireDate(const QJsonObject& object, const QString& key);

    // Upper-case canonical form, as stored.
    static QString uuidText(const QUuid& id);
    // UTC with whole seconds and the suffix Z, as stored.
    static QString dateText(const QDateTime& dateTime);
    // Parses the stored date form; invalid when the text does not have it.
    static QDateTime parseDate(const QString& text);

private:
    void moveAside();

    QString filePath_;
    Logger& logger_;
    Messages messages_;
};

} // namespace quillory
