#include "models/DateGroupKey.h"

#include "common/MainThread.h"

#include <QLocale>

#include <limits>

namespace quillory {

namespace {

// Titles are rendered on every redraw of the history list: one shared locale, made once.
const QLocale& japaneseLocale() {
    static const QLocale locale(QLocale::Japanese, QLocale::Japan);
    return locale;
}

// A day of this week or this month: month and day without leading zeros, abbreviated weekday.
const QString dayFormat = QStringLiteral("M月d日（ddd）");
const QString yearMonthFormat = QStringLiteral("yyyy年M月");

qint64 periodOf(DateGroupKey::Kind kind, const QDateTime& date) {
    if (kind == DateGroupKey::Kind::Today || kind == DateGroupKey::Kind::Yesterday)
        return 0;
    if (!date.isValid())
        return std::numeric_limits<qint64>::min();
    const QDate day = date.toLocalTime().date();
    if (kind == DateGroupKey::Kind::Older)
        return static_cast<qint64>(day.year()) * 12 + (day.month() - 1);
    return day.toJulianDay();
}

} // namespace

DateGroupKey::DateGroupKey(Kind kind, const QDateTime& date)
    : kind_(kind)
    , date_(date)
    , period_(periodOf(kind, date)) {}

DateGroupKey DateGroupKey::from(const QDateTime& date) {
    return from(date, MainThread::scheduler().currentDateTime());
}

DateGroupKey DateGroupKey::from(const QDateTime& date, const QDateTime& now) {
    if (!date.isValid())
        return older(date);
    const QDateTime localNow = now.toLocalTime();
    const QDate today = localNow.date();
    const QDate day = date.toLocalTime().date();
    if (day == today)
        return DateGroupKey::today();
    if (day == today.addDays(-1))
        return yesterday();
    // Calendar arithmetic: the same clock time seven days (one month) earlier; the bounds are
    // exclusive.
    const QDateTime weekBound = localNow.addDays(-7);
    if (weekBound.isValid() && date > weekBound)
        return thisWeek(date);
    const QDateTime monthBound = localNow.addMonths(-1);
    if (monthBound.isValid() && date > monthBound)
        return thisMonth(date);
    return older(date);
}

QString DateGroupKey::displayTitle() const {
    switch (kind_) {
    case Kind::Today:
        return QStringLiteral("今日");
    case Kind::Yesterday:
        return QStringLiteral("昨日");
    case Kind::ThisWeek:
    case Kind::ThisMonth:
    case Kind::Older:
        break;
    }
    if (!date_.isValid())
        return {};
    const QString& format = kind_ == Kind::Older ? yearMonthFormat : dayFormat;
    return japaneseLocale().toString(date_.toLocalTime(), format);
}

} // namespace quillory
