#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillory {

// One saved dictation.
struct HistoryEntry {
    // The user's rating; the raw values are also what the database's feedback column holds.
    enum class Feedback { Positive, Negative };

    QUuid id;
    // The text delivered to the target application, after post-processing.
    QString text;
    // The recognised text before post-processing; present only when post-processing changed it.
    std::optional<QString> originalText;
    // Seconds.
    std::optional<double> audioDuration;
    std::optional<QString> audioPath;
    // The application that was frontmost when the recording started.
    std::optional<QString> appContext;
    // Invalid only for a damaged stored time that no date can represent.
    QDateTime createdAt;
    std::optional<Feedback> feedback;

    bool operator==(const HistoryEntry& other) const = default;

    // "m:ss" (minutes unbounded, no hour part); none without a positive, representable duration.
    std::optional<QString> durationDisplay() const;
    // The 36-character upper-case 8-4-4-4-12 form used as the database key.
    QString idText() const;

    QJsonObject toJson() const;
    // None when a required field is missing or a field has the wrong type.
    static std::optional<HistoryEntry> fromJson(const QJsonObject& object);

    static QString feedbackRawValue(Feedback feedback);
    // Exactly "positive" or "negative"; anything else gives none.
    static std::optional<Feedback> feedbackFromRawValue(const QString& raw);
    // Accepts only the bare 8-4-4-4-12 hexadecimal form, in either case.
    static std::optional<QUuid> uuidFromText(const QString& text);
    static QString uuidText(const QUuid& id);

    // Seconds since 1970-01-01 00:00:00 UTC, the stored form of `createdAt`. A value that is not
    // finite or lies beyond any sensible date (±2^62 ms, so that differences of two dates still
    // fit 64 bits) gives an invalid date, never an integer conversion.
    static QDateTime dateFromSecondsSince1970(double seconds);
    static double secondsSince1970(const QDateTime& date);
};

} // namespace quillory
