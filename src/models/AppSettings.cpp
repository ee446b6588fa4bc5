#include "models/AppSettings.h"

#include "models/SupportedLanguage.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>
#include <limits>

namespace quillory {

namespace {

// 2^63 and 2^64 as doubles: the exclusive upper bounds of the 64-bit fields.
constexpr double twoTo63 = 9223372036854775808.0;
constexpr double twoTo64 = 18446744073709551616.0;

// A JSON number as a whole number. Qt keeps integers that fit in 64 signed bits exactly and
// everything else as a double; a double counts when it has no fractional part.
struct WholeNumber {
    bool isInteger = false;
    qint64 integer = 0;
    double real = 0;
};

std::optional<WholeNumber> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return WholeNumber{true, variant.toLongLong(), 0};
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d)
        return std::nullopt;
    return WholeNumber{false, 0, d};
}

// Reads the fields one after another and remembers the first failure; every later read is
// skipped once one has failed.
class Reader {
public:
    explicit Reader(const QJsonObject& object)
        : object_(object) {}

    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }

    // The value of a key, or none when it is missing or null (the field keeps its default).
    std::optional<QJsonValue> present(const char* key) const {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return value;
    }

    void readString(const char* key, QString& field) {
        if (failed())
            return;
        if (auto value = present(key)) {
            if (!value->isString())
                return fail(key, "の型が正しくありません");
            field = value->toString();
        }
    }

    void readBool(const char* key, bool& field) {
        if (failed())
            return;
        if (auto value = present(key)) {
            if (!value->isBool())
                return fail(key, "の型が正しくありません");
            field = value->toBool();
        }
    }

    template <typename E> void readEnum(const char* key, E& field) {
        if (failed())
            return;
        if (auto value = present(key)) {
            if (!value->isString())
                return fail(key, "の型が正しくありません");
            auto parsed = fromRawValue<E>(value->toString());
            if (!parsed)
                return fail(key, "の値が不明です");
            field = *parsed;
        }
    }

    void readUInt32(const char* key, std::uint32_t& field) {
        std::uint64_t wide = field;
        readUInt64(key, wide, std::numeric_limits<std::uint32_t>::max());
        if (!failed())
            field = static_cast<std::uint32_t>(wide);
    }

    void readUInt64(const char* key, std::uint64_t& field,
                    std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
        if (failed())
            return;
        auto value = present(key);
        if (!value)
            return;
        auto number = wholeNumber(*value);
        if (!number)
            return fail(key, value->isDouble() ? "が整数ではありません" : "の型が正しくありません");
        std::uint64_t result = 0;
        if (number->isInteger) {
            if (number->integer < 0)
                return fail(key, "が範囲外です");
            result = static_cast<std::uint64_t>(number->integer);
        } else {
            if (number->real < 0 || number->real >= twoTo64)
                return fail(key, "が範囲外です");
            result = static_cast<std::uint64_t>(number->real);
        }
        if (result > max)
            return fail(key, "が範囲外です");
        field = result;
    }

    void readInt64(const char* key, std::int64_t& field) {
        if (failed())
            return;
        auto value = present(key);
        if (!value)
            return;
        auto number = wholeNumber(*value);
        if (!number)
            return fail(key, value->isDouble() ? "が整数ではありません" : "の型が正しくありません");
        if (number->isInteger) {
            field = number->integer;
            return;
        }
        if (number->real < -twoTo63 || number->real >= twoTo63)
            return fail(key, "が範囲外です");
        field = static_cast<std::int64_t>(number->real);
    }

    // The language code under its own key or, for records of older versions, under one of the
    // legacy keys; the first key present and not null wins.
    void readLanguageCode(QString& field) {
        if (failed())
            return;
        for (const char* key : {"languageCode", "whisperLanguage", "language"}) {
            if (auto value = present(key)) {
                if (!value->isString())
                    return fail(key, "の型が正しくありません");
                field = value->toString();
                return;
            }
        }
        field = QStringLiteral("ja");
    }

private:
    void fail(const char* key, const char* problem) {
        error_ =
            QLatin1Char('"') + QLatin1String(key) + QLatin1Char('"') + QString::fromUtf8(problem);
    }

    const QJsonObject& object_;
    QString error_;
};

// Qt's JSON numbers are signed 64-bit integers or doubles; a modifier value beyond the signed
// range can only be written as a double.
QJsonValue unsignedValue(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        return QJsonValue(static_cast<qint64>(value));
    return QJsonValue(static_cast<double>(value));
}

} // namespace

const AppSettings& AppSettings::defaults() {
    static const AppSettings settings;
    return settings;
}

std::optional<QString> AppSettings::whisperLanguageCode() const {
    const SupportedLanguage language =
        SupportedLanguage::get(languageCode, SupportedLanguage::japanese());
    if (language.code == SupportedLanguage::autoDetect().code)
        return std::nullopt;
    return language.code;
}

QJsonObject AppSettings::toJson() const {
    return {
        {QStringLiteral("microphoneId"), microphoneId},
        {QStringLiteral("speechEngine"), rawValue(speechEngine)},
        {QStringLiteral("whisperModel"), rawValue(whisperModel)},
        {QStringLiteral("languageCode"), languageCode},
        {QStringLiteral("streamingMode"), rawValue(streamingMode)},
        {QStringLiteral("inputMethod"), rawValue(inputMethod)},
        {QStringLiteral("playSoundOnComplete"), playSoundOnComplete},
        {QStringLiteral("playSoundOnStart"), playSoundOnStart},
        {QStringLiteral("playSoundOnCancel"), playSoundOnCancel},
        {QStringLiteral("hotkeyKeyRaw"), static_cast<qint64>(hotkeyKeyRaw)},
        {QStringLiteral("hotkeyModifiersRaw"), unsignedValue(hotkeyModifiersRaw)},
        {QStringLiteral("hotkeyTapCount"), static_cast<qint64>(hotkeyTapCount)},
        {QStringLiteral("handsFreeHotkeyKeyRaw"), static_cast<qint64>(handsFreeHotkeyKeyRaw)},
        {QStringLiteral("handsFreeHotkeyModifiersRaw"), unsignedValue(handsFreeHotkeyModifiersRaw)},
        {QStringLiteral("handsFreeHotkeyTapCount"), static_cast<qint64>(handsFreeHotkeyTapCount)},
        {QStringLiteral("lastTranscriptionHotkeyKeyRaw"),
         static_cast<qint64>(lastTranscriptionHotkeyKeyRaw)},
        {QStringLiteral("lastTranscriptionHotkeyModifiersRaw"),
         unsignedValue(lastTranscriptionHotkeyModifiersRaw)},
        {QStringLiteral("lastTranscriptionHotkeyTapCount"),
         static_cast<qint64>(lastTranscriptionHotkeyTapCount)},
        {QStringLiteral("saveHistory"), saveHistory},
        {QStringLiteral("saveAudioWithHistory"), saveAudioWithHistory},
        {QStringLiteral("showFloatingBar"), showFloatingBar},
        {QStringLiteral("showInDock"), showInDock},
        {QStringLiteral("demoMode"), demoMode},
        {QStringLiteral("muteBackgroundAudio"), muteBackgroundAudio},
        {QStringLiteral("launchAtLogin"), launchAtLogin},
        {QStringLiteral("userName"), userName},
        {QStringLiteral("automaticallyCheckForUpdates"), automaticallyCheckForUpdates},
        {QStringLiteral("automaticallyDownloadUpdates"), automaticallyDownloadUpdates},
    };
}

QByteArray AppSettings::encode() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<AppSettings> AppSettings::fromJson(const QJsonValue& json, QString* error) {
    if (!json.isObject()) {
        if (error)
            *error = QStringLiteral("JSONオブジェクトではありません");
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    AppSettings s = defaults();
    Reader r(object);
    r.readString("microphoneId", s.microphoneId);
    r.readEnum("speechEngine", s.speechEngine);
    r.readEnum("whisperModel", s.whisperModel);
    r.readLanguageCode(s.languageCode);
    r.readEnum("streamingMode", s.streamingMode);
    r.readEnum("inputMethod", s.inputMethod);
    r.readBool("playSoundOnComplete", s.playSoundOnComplete);
    r.readBool("playSoundOnStart", s.playSoundOnStart);
    r.readBool("playSoundOnCancel", s.playSoundOnCancel);
    r.readUInt32("hotkeyKeyRaw", s.hotkeyKeyRaw);
    r.readUInt64("hotkeyModifiersRaw", s.hotkeyModifiersRaw);
    r.readInt64("hotkeyTapCount", s.hotkeyTapCount);
    r.readUInt32("handsFreeHotkeyKeyRaw", s.handsFreeHotkeyKeyRaw);
    r.readUInt64("handsFreeHotkeyModifiersRaw", s.handsFreeHotkeyModifiersRaw);
    r.readInt64("handsFreeHotkeyTapCount", s.handsFreeHotkeyTapCount);
    r.readUInt32("lastTranscriptionHotkeyKeyRaw", s.lastTranscriptionHotkeyKeyRaw);
    r.readUInt64("lastTranscriptionHotkeyModifiersRaw", s.lastTranscriptionHotkeyModifiersRaw);
    r.readInt64("lastTranscriptionHotkeyTapCount", s.lastTranscriptionHotkeyTapCount);
    r.readBool("saveHistory", s.saveHistory);
    r.readBool("saveAudioWithHistory", s.saveAudioWithHistory);
    r.readBool("showFloatingBar", s.showFloatingBar);
    r.readBool("showInDock", s.showInDock);
    r.readBool("demoMode", s.demoMode);
    r.readBool("muteBackgroundAudio", s.muteBackgroundAudio);
    r.readBool("launchAtLogin", s.launchAtLogin);
    r.readString("userName", s.userName);
    r.readBool("automaticallyCheckForUpdates", s.automaticallyCheckForUpdates);
    r.readBool("automaticallyDownloadUpdates", s.automaticallyDownloadUpdates);
    if (r.failed()) {
        if (error)
            *error = r.error();
        return std::nullopt;
    }
    return s;
}

std::optional<AppSettings> AppSettings::decode(const QByteArray& data, QString* error) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("JSONとして解析できません: ") + parseError.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("JSONオブジェクトではありません");
        return std::nullopt;
    }
    return fromJson(document.object(), error);
}

} // namespace quillory
