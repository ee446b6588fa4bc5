#pragma once

#include <QDateTime>
#include <QString>

namespace quillory {

// Short Japanese relative times for the history list ("たった今", "5分前", "約2時間前", ...).
class TimeAgoFormatter {
public:
    TimeAgoFormatter() = delete;

    // Measured from now (the main scheduler's wall clock). Empty for an invalid date.
    static QString format(const QDateTime& date);
    static QString format(const QDateTime& date, const QDateTime& now);
};

} // namespace quillory
