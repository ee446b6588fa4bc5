#include "models/HistoryStats.h"

#include <charconv>
#include <cmath>

namespace quillory {

namespace {

// printf's rounding with `decimals` digits after a ".", whatever the locale: the C library's
// printf would write the decimal mark of LC_NUMERIC, which Qt takes from the environment.
QString formatNumber(double value, int decimals) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return {};
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

} // namespace

QString HistoryStats::daysSavedFormatted() const {
    const double seconds = timeSavedSeconds;
    if (!std::isfinite(seconds))
        return {};
    const double hours = seconds / 3600.0;
    const double workingDays = hours * 0.125;
    if (workingDays >= 1)
        return formatNumber(workingDays, 1) + QStringLiteral("日");
    if (hours >= 1)
        return formatNumber(hours, 1) + QStringLiteral("時間");
    const double minutes = seconds / 60.0;
    return formatNumber(minutes > 0 ? minutes : 0.0, 0) + QStringLiteral("分");
}

QString HistoryStats::totalCharactersFormatted() const {
    const std::int64_t n = totalCharacters;
    if (n >= 10000)
        return formatNumber(static_cast<double>(n) / 10000.0, 1) + QStringLiteral("万");
    if (n >= 1000)
        return formatNumber(static_cast<double>(n) / 1000.0, 1) + QStringLiteral("K");
    return QString::number(n);
}

} // namespace quillory
