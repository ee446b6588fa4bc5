/*
 * Converts a saved dictation to and from a JSON object, using the same text forms as its database
 * row: upper-case uuid text, the words "positive" and "negative" for the rating, and seconds since
 * 1970 as a double. fromJson is all or nothing: a missing required field or any field of the wrong
 * type yields none, never a partly filled entry. Optional fields are written only when set, and on
 * reading, an absent key and a JSON null both leave them unset.
 */
#include "models/HistoryEntry.h"

#include <QJsonValue>

#include <cmath>

namespace quillory {

namespace {

// toJson and fromJson share these key names, so renaming one changes the stored format on both
// sides.
const QString keyId = QStringLiteral("id");
const QString keyText = QStringLiteral("text");
const QString keyOriginalText = QStringLiteral("originalText");
const QString keyAudioDuration = QStringLiteral("audioDuration");
const QString keyAudioPath = QStringLiteral("audioPath");
const QString keyAppContext = QStringLiteral("appContext");
const QString keyCreatedAt = QStringLiteral("createdAt");
const QString keyFeedback = QStringLiteral("feedback");

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Reads an optional string field; false when present with another type.
bool readOptionalString(const QJsonObject& object, const QString& key,
                        std::optional<QString>& out) {
    // An absent key and a JSON null both leave `out` untouched, so the optional stays as it was.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

std::optional<QString> HistoryEntry::durationDisplay() const {
    // Zero, negative, NaN and infinite durations all give none rather than "0:00".
    if (!audioDuration || !std::isfinite(*audioDuration) || *audioDuration <= 0)
        return std::nullopt;
    // 2^63: beyond it the whole seconds have no 64-bit integer form.
    if (*audioDuration >= 9223372036854775808.0)
        return std::nullopt;
    // The cast truncates toward zero, so 125.9 gives 125 seconds, shown as "2:05"; 3725 gives
    // "62:05", because minutes are never wrapped into hours.
    const auto seconds = static_cast<qint64>(*audioDuration);
    return QString::asprintf("%lld:%02lld", static_cast<long long>(seconds / 60),
                             static_cast<long long>(seconds % 60));
}

QString HistoryEntry::idText() const {
    return uuidText(id);
}

QJsonObject HistoryEntry::toJson() const {
    QJsonObject object;
    object.insert(keyId, idText());
    object.insert(keyText, text);
    if (originalText)
        object.insert(keyOriginalText, *originalText);
    if (audioDuration)
        object.insert(keyAudioDuration, *audioDuration);
    if (audioPath)
        object.insert(keyAudioPath, *audioPath);
    if (appContext)
        object.insert(keyAppContext, *appContext);
    // Seconds since 1970, like the database column.
    object.insert(keyCreatedAt, secondsSince1970(createdAt));
    if (feedback)
        object.insert(keyFeedback, feedbackRawValue(*feedback));
    return object;
}

std::optional<HistoryEntry> HistoryEntry::fromJson(const QJsonObject& object) {
    HistoryEntry entry;
    const QJsonValue id = object.value(keyId);
    const QJsonValue text = object.value(keyText);
    const QJsonValue createdAt = object.value(keyCreatedAt);
    // createdAt must be a JSON number; Qt reports every JSON number as a double, so whole seconds
    // are accepted as well.
    if (!id.isString() || !text.isString() || !createdAt.isDouble())
        return std::nullopt;
    const auto uuid = uuidFromText(id.toString());
    if (!uuid)
        return std::nullopt;
    entry.id = *uuid;
    entry.text = text.toString();
    // A number outside the range that dateFromSecondsSince1970 accepts comes back as an invalid
    // date, which rejects the entry here.
    entry.createdAt = dateFromSecondsSince1970(createdAt.toDouble());
    if (!entry.createdAt.isValid())
        return std::nullopt;

    if (!readOptionalString(object, keyOriginalText, entry.originalText) ||
        !readOptionalString(object, keyAudioPath, entry.audioPath) ||
        !readOptionalString(object, keyAppContext, entry.appContext))
        return std::nullopt;
    const QJsonValue duration = object.value(keyAudioDuration);
    if (duration.isDouble())
        entry.audioDuration = duration.toDouble();
    else if (!duration.isUndefined() && !duration.isNull())
        return std::nullopt;
    const QJsonValue feedback = object.value(keyFeedback);
    if (feedback.isString()) {
        // Any string other than exactly "positive" or "negative" rejects the whole entry instead
        // of just dropping the rating.
        entry.feedback = feedbackFromRawValue(feedback.toString());
        if (!entry.feedback)
            return std::nullopt;
    } else if (!feedback.isUndefined() && !feedback.isNull()) {
        return std::nullopt;
    }
    return entry;
}

QString HistoryEntry::feedbackRawValue(Feedback feedback) {
    return feedback == Feedback::Positive ? QStringLiteral("positive") : QStringLiteral("negative");
}

std::optional<HistoryEntry::Feedback> HistoryEntry::feedbackFromRawValue(const QString& raw) {
    if (raw == u"positive")
        return Feedback::Positive;
    if (raw == u"negative")
        return Feedback::Negative;
    return std::nullopt;
}

std::optional<QUuid> HistoryEntry::uuidFromText(const QString& text) {
    // Only the bare 36-character form gets past this point; braced, URN and unhyphenated forms are
    // refused before QUuid sees them.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Positions 8, 13, 18 and 23 are the hyphens between the 8-4-4-4-12 groups, and every
        // other position must be an ASCII hex digit.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != u'-' : !isHexDigit(text[i]))
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

QString HistoryEntry::uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QDateTime HistoryEntry::dateFromSecondsSince1970(double seconds) {
    constexpr double limitMs = 4611686018427387904.0; // 2^62
    const double ms = seconds * 1000.0;
    // The bound keeps llround within qint64, and a product that overflowed to infinity fails the
    // isfinite test.
    if (!std::isfinite(ms) || std::fabs(ms) > limitMs)
        return {};
    // Rounds to the nearest millisecond, with halves going away from zero, and the date is in UTC.
    return QDateTime::fromMSecsSinceEpoch(std::llround(ms), Qt::UTC);
}

double HistoryEntry::secondsSince1970(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace quillory
