#include "views/ModelSizeText.h"

#include <QLocale>

#include <cmath>

namespace quillory {

namespace {
// `value` with at most `digits` fraction digits, grouped by thousands ("1,234.5").
QString number(double value, int digits) {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    QString text = locale.toString(value, 'f', digits);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}
} // namespace

QString ModelSizeText::format(std::optional<qint64> bytes) {
    if (!bytes)
        return QStringLiteral("不明");
    const double magnitude = std::abs(static_cast<double>(*bytes));
    const QString sign = *bytes < 0 ? QStringLiteral("-") : QString();
    const double megabytes = std::round(magnitude / 1e5) / 10;
    // A count that rounds to 1,000 MB is shown in gigabytes.
    if (megabytes < 1000)
        return sign + number(megabytes, 1) + QStringLiteral(" MB");
    const double gigabytes = std::round(magnitude / 1e7) / 100;
    return sign + number(gigabytes, 2) + QStringLiteral(" GB");
}

} // namespace quillory
