#include "models/SettingsManager.h"

#include "common/Logger.h"
#include "common/PrivateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

namespace quillory {

SettingsManager::SettingsManager(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , settings_(loadSettings()) {}

namespace {

// A JSON value as text. A document holds only objects and arrays: the value is written as the one
// element of an array, whose brackets are then dropped.
QByteArray jsonText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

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

// Qt refuses a whole JSON document for one number a double cannot hold (1e400, 1e-400). Each
// such number is written as its nearest double instead, which no field of the record takes
// (they hold whole numbers below 2^64): the field is then named and takes its default like any
// other value out of range, and every other field is read. Strings and everything else stay.
QByteArray withNumbersADoubleHolds(const QByteArray& json) {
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

} // namespace

AppSettings SettingsManager::loadSettings() {
    const QString key = QString::fromLatin1(settingsKey);
    if (!defaults_.contains(key)) {
        noteRecordUnderAnotherKey();
        return AppSettings::defaults();
    }
    const auto data = defaults_.data(key);
    const QString asidePath = QFileInfo(defaults_.filePath()).absolutePath() + QLatin1Char('/') +
                              QLatin1String(settingsKey);
    QString reason;
    if (!data) {
        reason = QStringLiteral("データ値ではありません");
        damaged_ = Damaged{asidePath, jsonText(defaults_.storedEntry(key))};
    } else {
        QJsonParseError parseError{};
        QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
        if (parseError.error == QJsonParseError::IllegalNumber)
            document = QJsonDocument::fromJson(withNumbersADoubleHolds(*data), &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            reason = QStringLiteral("JSONとして解析できません: ") + parseError.errorString();
        } else if (!document.isObject()) {
            reason = QStringLiteral("JSONオブジェクトではありません");
        } else {
            AppSettings::Repairs repairs;
            AppSettings settings = AppSettings::recover(document.object(), repairs);
            for (const auto& repair : repairs.unreadable)
                Logger::settings().error(
                    "保存された設定項目を読み込めません。既定値を使用します: %s",
                    repair.description);
            for (const auto& repair : repairs.replaced)
                Logger::settings().error("保存された設定項目の値を使えません: %s",
                                         repair.description);
            if (!repairs.isEmpty())
                damaged_ = Damaged{asidePath, *data};
            shortcutNotes_ = std::move(repairs.shortcutNotes);
            return settings;
        }
        damaged_ = Damaged{asidePath, *data};
    }
    // Nothing of the stored record could be used; it stays stored until the next assignment,
    // which keeps it aside first.
    Logger::settings().error("保存された設定を読み込めませんでした。既定値を使用します: %s",
                             reason);
    return AppSettings::defaults();
}

void SettingsManager::noteRecordUnderAnotherKey() {
    // The record is the only data value kept in the user defaults: one under another key is the
    // record under a damaged key. It is not taken on a guess, but told, and the file as it was is
    // kept aside before the first save rewrites it (its entries all stay in it meanwhile).
    QStringList keys;
    for (const QString& key : defaults_.keys()) {
        if (defaults_.data(key))
            keys.append(key);
    }
    if (keys.isEmpty())
        return;
    Logger::settings().error(
        "設定のキーが見つからず、別のキーに設定データがあります。既定値を使用します: %s",
        keys.join(QStringLiteral(", ")));
    QFile file(defaults_.filePath());
    if (file.open(QIODevice::ReadOnly))
        damaged_ = Damaged{defaults_.filePath(), file.readAll()};
}

bool SettingsManager::keepDamagedAside() {
    if (!PrivateFile::keepAside(damaged_->path, damaged_->bytes, Logger::settings()))
        return false;
    damaged_.reset();
    return true;
}

void SettingsManager::saveSettings() {
    if (damaged_ && !keepDamagedAside()) {
        // Overwriting now would lose what could not be read; the next change tries again.
        reportSaveFailure(QStringLiteral("読み込めなかった設定を退避できません: ") +
                          QFileInfo(defaults_.filePath()).absolutePath());
        return;
    }
    defaults_.setData(QString::fromLatin1(settingsKey), settings_.get().encode());
    if (defaults_.lastWriteSucceeded()) {
        saveFailing_ = false;
        return;
    }
    reportSaveFailure(defaults_.filePath() + QStringLiteral(" (") + defaults_.lastWriteFailure() +
                      QLatin1Char(')'));
}

void SettingsManager::reportSaveFailure(const QString& reason) {
    if (!saveFailing_)
        emit saveFailed(reason);
    saveFailing_ = true;
}

void SettingsManager::setSettings(AppSettings settings) {
    // A note speaks of the shortcut loading left; once that changes, it is stale.
    std::erase_if(shortcutNotes_, [&](const ShortcutNote& note) {
        return shortcutTriple(note.slot, settings) != shortcutTriple(note.slot, settings_.get());
    });
    settings_.set(std::move(settings));
    saveSettings();
    emit settingsChanged();
}

void SettingsManager::update(const std::function<void(AppSettings&)>& change) {
    AppSettings copy = settings_.get();
    change(copy);
    setSettings(std::move(copy));
}

Subscription SettingsManager::subscribe(Published<AppSettings>::Subscriber subscriber) {
    return settings_.subscribe(std::move(subscriber));
}

std::optional<QString> SettingsManager::shortcutNote(ShortcutSlot slot) const {
    for (const ShortcutNote& note : shortcutNotes_) {
        if (note.slot == slot)
            return note.message;
    }
    return std::nullopt;
}

QVariantMap SettingsManager::settingsMap() const {
    return settings_.get().toJson().toVariantMap();
}

} // namespace quillory
