/*
 * Turns a printf-style format and a list of LogArgument values into one line of text in a single
 * left-to-right pass over the format. Each placeholder is parsed into a Spec, then the next unused
 * argument is rendered by its conversion and padded to the width. Arguments are consumed in order,
 * one per placeholder, and private ones can be replaced by "<private>" before any rendering.
 */
#include "common/LogFormatter.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quillory {

namespace {

// The parsed parts of one placeholder; precision -1 means none was written, so %f falls back to
// six decimals.
struct Spec {
    bool boolQualifier = false;
    bool zeroPad = false;
    bool leftAlign = false;
    int width = 0;
    int precision = -1;
    QChar conversion;
};

double asDouble(const LogArgument::Value& v) {
    if (auto d = std::get_if<double>(&v))
        return *d;
    if (auto i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (auto u = std::get_if<std::uint64_t>(&v))
        return static_cast<double>(*u);
    if (auto b = std::get_if<bool>(&v))
        return *b ? 1.0 : 0.0;
    return std::get<QString>(v).toDouble();
}

// A string is true when non-empty, whatever it says ("0" is true); numbers are true when non-zero.
bool asBool(const LogArgument::Value& v) {
    if (auto b = std::get_if<bool>(&v))
        return *b;
    if (auto s = std::get_if<QString>(&v))
        return !s->isEmpty();
    return asDouble(v) != 0.0;
}

// Doubles are truncated toward zero (-2.7 gives "-2"), strings pass through unchanged, and upper
// applies toUpper to the whole result, strings included.
QString integerText(const LogArgument::Value& v, bool hex, bool upper) {
    int base = hex ? 16 : 10;
    QString text;
    if (auto i = std::get_if<std::int64_t>(&v))
        text = QString::number(static_cast<qlonglong>(*i), base);
    else if (auto u = std::get_if<std::uint64_t>(&v))
        text = QString::number(static_cast<qulonglong>(*u), base);
    else if (auto b = std::get_if<bool>(&v))
        text = *b ? QStringLiteral("1") : QStringLiteral("0");
    else if (auto d = std::get_if<double>(&v))
        text = QString::number(static_cast<qlonglong>(std::trunc(*d)), base);
    else
        text = std::get<QString>(v);
    return upper ? text.toUpper() : text;
}

// Rounded from the exact binary value as printf does (1.25 with %.1f is "1.2"; Qt's own
// formatting gives "1.3"), and always with a decimal point whatever the locale.
QString fixedText(double value, int precision) {
    // Precision is capped at 60 for to_chars, so %.80f prints 60 decimals; 309 digits, a sign, a
    // point and 60 decimals fit in the buffer.
    char buffer[400]; // the longest double in fixed notation has 309 digits before the point
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                            std::chars_format::fixed, std::min(precision, 60));
    if (error != std::errc())
        return QString::number(value, 'f', precision);
    return QString::fromLatin1(buffer, end - buffer);
}

QString render(const Spec& spec, const LogArgument::Value& v) {
    // %{bool} overrides the conversion letter, so %{bool}d of 0 gives "false".
    if (spec.boolQualifier)
        return asBool(v) ? QStringLiteral("true") : QStringLiteral("false");
    switch (spec.conversion.unicode()) {
    case 'd':
    case 'i':
    case 'u':
        return integerText(v, false, false);
    case 'x':
        return integerText(v, true, false);
    case 'X':
        return integerText(v, true, true);
    case 'f':
    case 'F':
        return fixedText(asDouble(v), spec.precision < 0 ? 6 : spec.precision);
    // %c takes the first character of a string, else the number read as one UTF-16 code unit.
    case 'c':
        if (auto s = std::get_if<QString>(&v))
            return s->left(1);
        return QString(QChar(static_cast<char16_t>(asDouble(v))));
    default: // s, @ and anything unknown: the natural text of the value
        if (auto s = std::get_if<QString>(&v))
            return *s;
        if (auto b = std::get_if<bool>(&v))
            return *b ? QStringLiteral("true") : QStringLiteral("false");
        if (std::holds_alternative<double>(v))
            return QString::number(std::get<double>(v));
        return integerText(v, false, false);
    }
}

// Width counts UTF-16 code units; left alignment wins over zero padding, and zeros go after a
// leading minus: %05d of -42 gives "-0042".
QString pad(QString text, const Spec& spec, bool numeric) {
    if (text.size() >= spec.width)
        return text;
    qsizetype missing = spec.width - text.size();
    if (spec.leftAlign)
        return text + QString(missing, QLatin1Char(' '));
    if (spec.zeroPad && numeric) {
        qsizetype signAt = text.startsWith(QLatin1Char('-')) ? 1 : 0;
        return text.insert(signAt, QString(missing, QLatin1Char('0')));
    }
    return QString(missing, QLatin1Char(' ')) + text;
}

// Length modifiers are accepted and skipped, so %lld and %d render alike; the argument's own type
// decides the text.
bool isLengthModifier(QChar c) {
    return c == QLatin1Char('h') || c == QLatin1Char('l') || c == QLatin1Char('q') ||
           c == QLatin1Char('z') || c == QLatin1Char('j') || c == QLatin1Char('t') ||
           c == QLatin1Char('L');
}

} // namespace

QString LogFormatter::format(const QString& format, std::span<const LogArgument> arguments,
                             bool redactPrivate) {
    QString out;
    out.reserve(format.size() + 16);
    std::size_t next = 0;
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        qsizetype start = i++;
        if (i < n && format[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        Spec spec;
        bool forcePrivate = false;
        if (i < n && format[i] == QLatin1Char('{')) {
            qsizetype close = format.indexOf(QLatin1Char('}'), i);
            // Without a closing brace the rest of the format is copied as it stands and formatting
            // ends.
            if (close < 0) {
                out += format.mid(start);
                break;
            }
            // Only "bool" and "private" change anything; other qualifiers such as "public" are
            // read and ignored.
            const auto qualifiers = format.mid(i + 1, close - i - 1).split(QLatin1Char(','));
            for (const auto& q : qualifiers) {
                QString t = q.trimmed();
                spec.boolQualifier |= t == QLatin1String("bool");
                forcePrivate |= t == QLatin1String("private");
            }
            i = close + 1;
        }
        // The '+' and ' ' flags are consumed but have no effect.
        while (i < n && (format[i] == QLatin1Char('0') || format[i] == QLatin1Char('-') ||
                         format[i] == QLatin1Char('+') || format[i] == QLatin1Char(' '))) {
            spec.zeroPad |= format[i] == QLatin1Char('0');
            spec.leftAlign |= format[i] == QLatin1Char('-');
            ++i;
        }
        while (i < n && format[i].isDigit()) {
            spec.width = spec.width * 10 + format[i].digitValue();
            ++i;
        }
        // A point with no digits after it means precision 0, as in printf.
        if (i < n && format[i] == QLatin1Char('.')) {
            ++i;
            spec.precision = 0;
            while (i < n && format[i].isDigit()) {
                spec.precision = spec.precision * 10 + format[i].digitValue();
                ++i;
            }
        }
        while (i < n && isLengthModifier(format[i]))
            ++i;
        // A format ending inside a placeholder keeps that text verbatim, such as a trailing "%5".
        if (i >= n) {
            out += format.mid(start);
            break;
        }
        spec.conversion = format[i++];
        // A placeholder without an argument consumes nothing, so every later placeholder also
        // finds none.
        if (next >= arguments.size()) {
            out += QStringLiteral("(null)");
            continue;
        }
        const LogArgument& argument = arguments[next++];
        // A hidden argument is still consumed and gets no padding; the private qualifier hides
        // even an argument not made with Private.
        bool hide = redactPrivate && (argument.isPrivate() || forcePrivate);
        if (hide) {
            out += QStringLiteral("<private>");
            continue;
        }
        // Zero padding applies only to non-string values outside %{bool}, so %05s of "ab" pads
        // with spaces.
        bool numeric = !spec.boolQualifier && !std::holds_alternative<QString>(argument.value());
        out += pad(render(spec, argument.value()), spec, numeric);
    }
    return out;
}

} // namespace quillory
