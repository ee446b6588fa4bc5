/*
 * Loads and saves one JSON record through PrivateFile and offers strict typed readers for decoding
 * it. load first lets PrivateFile take up a leftover save, judged with isWholeObject. It then
 * reads and parses the file and hands the root object to the caller's decoder; any failure is
 * logged and the file moved aside. The require helpers throw DecodeError, which load catches, so a
 * decoder can read field after field without checks of its own. Dates are written in UTC with Z
 * and read back with Z or a numeric offset.
 */
#include "common/JsonStore.h"

#include "common/Logger.h"
#include "common/PrivateFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <limits>

namespace quillory {

JsonStore::DecodeError::DecodeError(const QString& description)
    : std::runtime_error(description.toStdString()) {}

JsonStore::JsonStore(const QString& folder, const QString& fileName, Logger& logger,
                     Messages messages)
    : filePath_(QDir(folder).filePath(fileName))
    , logger_(logger)
    , messages_(std::move(messages)) {
    // Made before any load or save so both find the folder; the result is not checked here.
    PrivateFile::makeFolder(folder);
}

bool JsonStore::isWholeObject(const QByteArray& bytes) {
    QJsonParseError error{};
    // Serves as the test for leftovers, so a truncated file that fails to parse is never taken as
    // the record.
    return QJsonDocument::fromJson(bytes, &error).isObject() &&
           error.error == QJsonParseError::NoError;
}

JsonStore::LoadResult JsonStore::load(const std::function<void(const QJsonObject&)>& decode) {
    // Runs before the existence check, so that check sees the file as it stands after any leftover
    // is handled.
    PrivateFile::takeUpLeftovers(filePath_, logger_, isWholeObject);
    if (!QFileInfo::exists(filePath_)) {
        logger_.info(messages_.missing);
        return LoadResult::Missing;
    }
    // Each failing branch only fills `failure`; all of them reach the same log and move-aside
    // below, and only a successful decode returns early.
    QString failure;
    const std::optional<QByteArray> bytes = PrivateFile::read(filePath_, failure);
    if (!bytes) {
        failure = QStringLiteral("ファイルを読み込めません: ") + failure;
    } else {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            failure = QStringLiteral("JSONとして解析できません: %1 (位置 %2)")
                          .arg(parseError.errorString())
                          .arg(parseError.offset);
        } else if (!document.isObject()) {
            failure = QStringLiteral("最上位の値がオブジェクトではありません");
        } else {
            // Only DecodeError is caught here; any other exception from the decoder reaches the
            // caller, and the file stays where it is.
            try {
                decode(document.object());
                return LoadResult::Loaded;
            } catch (const DecodeError& error) {
                failure = error.description();
            }
        }
    }
    logger_.error(messages_.readFailed, failure);
    // Moving the unreadable file out of the way means the next save writes a fresh file beside it
    // rather than over it.
    moveAside();
    return LoadResult::Unreadable;
}

void JsonStore::moveAside() {
    PrivateFile::moveAside(filePath_, logger_);
}

bool JsonStore::save(const QJsonObject& root, QString* failure) {
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // replace answers a reason only on failure, so an empty optional means the file was written.
    if (const auto reason = PrivateFile::replace(filePath_, bytes)) {
        logger_.error(messages_.saveFailed, *reason);
        if (failure)
            *failure = QString(messages_.saveFailed).replace(QStringLiteral("%s"), *reason);
        return false;
    }
    return true;
}

QJsonValue JsonStore::require(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodeError(QStringLiteral("キー \"%1\" がありません").arg(key));
    return it.value();
}

namespace {
[[noreturn]] void wrongType(const QString& key) {
    throw JsonStore::DecodeError(QStringLiteral("キー \"%1\" の値の型が違います").arg(key));
}
} // namespace

QString JsonStore::requireString(const QJsonObject& object, const QString& key) {
    const QJsonValue value = require(object, key);
    if (!value.isString())
        wrongType(key);
    return value.toString();
}

bool JsonStore::requireBool(const QJsonObject& object, const QString& key) {
    const QJsonValue value = require(object, key);
    if (!value.isBool())
        wrongType(key);
    return value.toBool();
}

qint64 JsonStore::requireInteger(const QJsonObject& object, const QString& key) {
    const QJsonValue value = require(object, key);
    if (!value.isDouble())
        wrongType(key);
    // toInteger answers its default for numbers that are not whole or do not fit 64 bits; two
    // different defaults tell such a number from a stored value equal to one of them.
    constexpr qint64 low = std::numeric_limits<qint64>::min();
    constexpr qint64 high = std::numeric_limits<qint64>::max();
    // Example: 42 gives 42 for both defaults and is accepted; 1.5 gives the minimum and the
    // maximum, which differ, so it is rejected.
    const qint64 a = value.toInteger(low);
    const qint64 b = value.toInteger(high);
    if (a != b)
        wrongType(key);
    return a;
}

QJsonArray JsonStore::requireArray(const QJsonObject& object, const QString& key) {
    const QJsonValue value = require(object, key);
    if (!value.isArray())
        wrongType(key);
    return value.toArray();
}

QJsonObject JsonStore::requireObject(const QJsonObject& object, const QString& key) {
    return requireObject(require(object, key), key);
}

// Takes a bare value, so a value not reached by key can be checked too; `what` names it in the
// error.
QJsonObject JsonStore::requireObject(const QJsonValue& value, const QString& what) {
    if (!value.isObject())
        wrongType(what);
    return value.toObject();
}

QUuid JsonStore::requireUuid(const QJsonObject& object, const QString& key) {
    // Checked before parsing because QUuid::fromString would also accept other spellings, such as
    // one wrapped in braces.
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = requireString(object, key);
    if (!form.match(text).hasMatch())
        throw DecodeError(QStringLiteral("キー \"%1\" のUUIDが不正です").arg(key));
    return QUuid::fromString(text);
}

QDateTime JsonStore::requireDate(const QJsonObject& object, const QString& key) {
    const QDateTime date = parseDate(requireString(object, key));
    if (!date.isValid())
        throw DecodeError(QStringLiteral("キー \"%1\" の日時が不正です").arg(key));
    return date;
}

QString JsonStore::uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString JsonStore::dateText(const QDateTime& dateTime) {
    // Converting to UTC first keeps the fixed Z suffix true whatever time spec the value carried.
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDateTime JsonStore::parseDate(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|([+-])(\\d{2}):(\\d{2}))$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return {};
    // QDate and QTime reject parts the pattern lets through, such as month 13 or hour 24, and the
    // invalid result is turned away below.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    int offsetSeconds = 0;
    // Group 7 holds either Z or the whole offset; groups 8 to 10 hold the sign, hours and minutes
    // only in the offset form.
    if (match.captured(7) != QLatin1String("Z")) {
        const int hours = match.captured(9).toInt();
        const int minutes = match.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return {};
        // Example: "-05:30" gives (5 × 3600 + 30 × 60) × -1 = -19800 seconds.
        offsetSeconds =
            (hours * 3600 + minutes * 60) * (match.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    // Normalising to UTC makes dates read with different offsets compare and store alike.
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

} // namespace quillory
