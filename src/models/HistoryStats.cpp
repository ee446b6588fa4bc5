#include "models/HistoryStats.h"

#include <cmath>
#include <cstdio>

namespace quillory {

namespace {

// The C library's rounding, as the figures are specified with printf formats.
QString formatNumber(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromUtf8(buffer);
}

} // namespace

QString HistoryStats::daysSavedFormatted() const {
    const double seconds = timeSavedSeconds;
    if (!std::isfinite(seconds))
        return {};
    const double hours = seconds / 3600.0;
    const double workingDays = hours * 0.125;
    if (workingDays >= 1)
        return formatNumber("%.1f", workingDays) + QStringLiteral("日");
    if (hours >= 1)
        return formatNumber("%.1f", hours) + QStringLiteral("時間");
    const double minutes = seconds / 60.0;
    return formatNumber("%.0f", minutes > 0 ? minutes : 0.0) + QStringLiteral("分");
}

QString HistoryStats::totalCharactersFormatted() const {
    const std::int64_t n = totalCharacters;
    if (n >= 10000)
        return formatNumber("%.1f", static_cast<double>(n) / 10000.0) + QStringLiteral("万");
    if (n >= 1000)
        return formatNumber("%.1f", static_cast<double>(n) / 1000.0) + QStringLiteral("K");
    return QString::number(n);
}

} // namespace quillory
