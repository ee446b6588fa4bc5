#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

namespace quillory {

// The date section an entry is listed in: today, yesterday, one day of the last seven days, one
// day of the last month, or one month further back. A dated key stands for the local calendar day
// (this week, this month) or month (older) of its date; equality, hashing and order compare that
// period, so all entries of one day (or older month) share a section.
class DateGroupKey {
public:
    // Declared in the order the sections are listed; the value is the order number.
    enum class Kind { Today = 0, Yesterday = 1, ThisWeek = 2, ThisMonth = 3, Older = 4 };

    static DateGroupKey today() { return DateGroupKey(Kind::Today, {}); }
    static DateGroupKey yesterday() { return DateGroupKey(Kind::Yesterday, {}); }
    static DateGroupKey thisWeek(const QDateTime& date) { return {Kind::ThisWeek, date}; }
    static DateGroupKey thisMonth(const QDateTime& date) { return {Kind::ThisMonth, date}; }
    static DateGroupKey older(const QDateTime& date) { return {Kind::Older, date}; }

    // The section of an entry created at `date`, as seen now (the main scheduler's wall clock) in
    // the local time zone.
    static DateGroupKey from(const QDateTime& date);
    static DateGroupKey from(const QDateTime& date, const QDateTime& now);

    Kind kind() const { return kind_; }
    int orderNumber() const { return static_cast<int>(kind_); }
    // The entry's own time for a dated key; invalid for today and yesterday.
    const QDateTime& date() const { return date_; }
    // "今日", "昨日", "12月10日（水）" for a day, "2024年3月" for an older month.
    QString displayTitle() const;

    bool operator==(const DateGroupKey& other) const {
        return kind_ == other.kind_ && period_ == other.period_;
    }
    // Sections in listing order: by order number, then newer periods first.
    bool operator<(const DateGroupKey& other) const {
        if (kind_ != other.kind_)
            return kind_ < other.kind_;
        return period_ > other.period_;
    }
    bool operator>(const DateGroupKey& other) const { return other < *this; }
    bool operator<=(const DateGroupKey& other) const { return !(other < *this); }
    bool operator>=(const DateGroupKey& other) const { return !(*this < other); }

    friend size_t qHash(const DateGroupKey& key, size_t seed = 0) {
        return qHashMulti(seed, key.orderNumber(), key.period_);
    }

private:
    DateGroupKey(Kind kind, const QDateTime& date);

    Kind kind_;
    QDateTime date_;
    // Local Julian day (this week, this month) or month count (older); lowest for no date.
    qint64 period_;
};

} // namespace quillory
