#include "models/TimeAgoFormatter.h"

#include "common/MainThread.h"

namespace quillory {

QString TimeAgoFormatter::format(const QDateTime& date) {
    return format(date, MainThread::scheduler().currentDateTime());
}

QString TimeAgoFormatter::format(const QDateTime& date, const QDateTime& now) {
    if (!date.isValid() || !now.isValid())
        return {};
    qint64 elapsedMs = 0;
    if (__builtin_sub_overflow(now.toMSecsSinceEpoch(), date.toMSecsSinceEpoch(), &elapsedMs))
        return {};
    // Whole seconds, truncated toward zero; a future date is negative and reads "just now".
    const qint64 seconds = elapsedMs / 1000;
    constexpr qint64 minute = 60;
    constexpr qint64 hour = 3600;
    constexpr qint64 day = 86400;
    constexpr qint64 week = 604800;
    constexpr qint64 month = 2592000; // 30 days
    if (seconds < minute)
        return QStringLiteral("たった今");
    if (seconds < hour)
        return QString::number(seconds / minute) + QStringLiteral("分前");
    if (seconds < day)
        return QStringLiteral("約") + QString::number(seconds / hour) + QStringLiteral("時間前");
    if (seconds < week)
        return QString::number(seconds / day) + QStringLiteral("日前");
    // Weeks run up to a full 30-day month, so that 28 and 29 days read 4週間前, not 0ヶ月前.
    if (seconds < month)
        return QString::number(seconds / week) + QStringLiteral("週間前");
    return QString::number(seconds / month) + QStringLiteral("ヶ月前");
}

} // namespace quillory
