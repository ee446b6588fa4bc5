#include "common/LenientJsonObject.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

namespace quillory {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether `token` is a number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view token) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < token.size() && isDigit(token[i]))
            ++i;
        return i > start;
    };
    if (i < token.size() && token[i] == '-')
        ++i;
    if (i < token.size() && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < token.size() && token[i] == '.' && (++i, !digits()))
        return false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == token.size();
}

// The nearest double to a JSON number that a double cannot hold, as JSON text: the largest finite
// double when the number is too large, the smallest one above zero when it is too close to zero,
// with the number's sign. Which of the two follows from the decimal order of its first
// significant digit (a number out of range is not zero).
QByteArray nearestDouble(std::string_view number) {
    const bool negative = number.front() == '-';
    if (negative)
        number.remove_prefix(1);
    const std::size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view text = number.substr(e + 1);
        const bool negativeExponent = text.front() == '-';
        if (text.front() == '+' || negativeExponent)
            text.remove_prefix(1);
        // An exponent beyond 64 bits is only ever far out of range; its sign decides.
        if (std::from_chars(text.data(), text.data() + text.size(), exponent).ec != std::errc())
            exponent = std::numeric_limits<int>::max();
        if (negativeExponent)
            exponent = -exponent;
    }
    const std::size_t point = mantissa.find('.');
    const long long integerDigits =
        static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
    long long leadingZeros = 0;
    for (const char c : mantissa) {
        if (c == '.')
            continue;
        if (c != '0')
            break;
        ++leadingZeros;
    }
    const bool tooLarge = integerDigits - 1 - leadingZeros + exponent >= 0;
    return QByteArray(negative ? "-" : "") + (tooLarge ? "1.7976931348623157e308" : "5e-324");
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Finds where the parts of an object's text begin and end, byte by byte; Qt reads each part.
class Scanner {
public:
    explicit Scanner(const QByteArray& text)
        : text_(text) {}

    qsizetype position() const { return at_; }
    QByteArray since(qsizetype start) const { return text_.mid(start, at_ - start); }

    void skipSpace() {
        while (at_ < text_.size() && isSpace(text_[at_]))
            ++at_;
    }

    bool take(char c) {
        if (at_ >= text_.size() || text_[at_] != c)
            return false;
        ++at_;
        return true;
    }

    bool atQuote() const { return at_ < text_.size() && text_[at_] == '"'; }

    // Past the string that starts here; false when the text ends inside it.
    bool skipString() {
        ++at_;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            at_ += c == '\\' ? 2 : 1;
        }
        at_ = text_.size();
        return false;
    }

    // Past the value that starts here: a string; an object or array, whose brackets are counted
    // rather than descended into, so that no depth of nesting can exhaust the stack; or a bare
    // word (a number, true, false, null or something unreadable) up to the next delimiter. False
    // when the text ends inside an object, array or string.
    bool skipValue() {
        if (atQuote())
            return skipString();
        if (at_ < text_.size() && (text_[at_] == '{' || text_[at_] == '[')) {
            qsizetype depth = 0;
            while (at_ < text_.size()) {
                const char c = text_[at_];
                if (c == '"') {
                    if (!skipString())
                        return false;
                    continue;
                }
                ++at_;
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return true;
            }
            return false;
        }
        while (at_ < text_.size() && !isSpace(text_[at_]) &&
               !QByteArrayView(",:{}[]\"").contains(text_[at_]))
            ++at_;
        return true;
    }

private:
    const QByteArray& text_;
    qsizetype at_ = 0;
};

// One JSON value on its own as Qt reads it; none when Qt refuses it.
std::optional<QJsonValue> parseValue(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

} // namespace

std::optional<LenientJsonObject> LenientJsonObject::read(const QByteArray& json) {
    Scanner scan(json);
    scan.skipSpace();
    if (!scan.take('{'))
        return std::nullopt;
    LenientJsonObject result;
    for (;;) {
        scan.skipSpace();
        if (scan.take('}'))
            return result;
        if (!scan.atQuote())
            break;
        const qsizetype keyStart = scan.position();
        if (!scan.skipString())
            break;
        const std::optional<QJsonValue> key = parseValue(scan.since(keyStart));
        scan.skipSpace();
        if (!scan.take(':'))
            break;
        scan.skipSpace();
        const qsizetype valueStart = scan.position();
        const bool valueEnds = scan.skipValue();
        const std::optional<QJsonValue> value =
            valueEnds ? parseValue(scan.since(valueStart)) : std::nullopt;
        if (!key) {
            result.keysLost = true;
        } else if (value) {
            result.object.insert(key->toString(), *value);
        } else {
            // A later member of the same key replaces an earlier one.
            result.object.remove(key->toString());
            result.unreadableKeys.append(key->toString());
        }
        if (!valueEnds) {
            if (key)
                result.cutOff = CutOff{key->toString(), scan.since(valueStart)};
            break;
        }
        scan.skipSpace();
        if (scan.take(','))
            continue;
        if (scan.take('}'))
            return result;
        break;
    }
    result.keysLost = true;
    return result;
}

// Qt refuses a whole document for one number a double cannot hold. Each such number becomes the
// nearest number a double can hold, which a reader can then judge as it judges any other number.
QByteArray LenientJsonObject::withNumbersADoubleHolds(const QByteArray& json) {
    QByteArray result;
    result.reserve(json.size());
    qsizetype i = 0;
    while (i < json.size()) {
        qsizetype end = i + 1;
        if (json[i] == '"') {
            while (end < json.size() && json[end] != '"')
                end += json[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, json.size());
        } else if (json[i] == '-' || isDigit(json[i])) {
            while (end < json.size() &&
                   (isDigit(json[end]) || QByteArrayView(".eE+-").contains(json[end])))
                ++end;
            const std::string_view token(json.constData() + i, static_cast<std::size_t>(end - i));
            double value = 0;
            if (isJsonNumber(token) &&
                std::from_chars(token.data(), token.data() + token.size(), value).ec ==
                    std::errc::result_out_of_range) {
                result += nearestDouble(token);
                i = end;
                continue;
            }
        }
        result += json.mid(i, end - i);
        i = end;
    }
    return result;
}

} // namespace quillory
