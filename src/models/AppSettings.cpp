#include "models/AppSettings.h"

#include "common/LenientJsonObject.h"
#include "models/ShortcutRepair.h"
#include "models/SupportedLanguage.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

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

// Reads the fields one after another. A value that cannot be read leaves its field as it was (at
// its default) and is noted with its key; the reads that follow go on.
class Reader {
public:
    // `unreadableKeys` and `keysLost` tell what of the stored text is missing from `object`
    // because it could not be read (see LenientJsonObject).
    explicit Reader(const QJsonObject& object, const QStringList& unreadableKeys = {},
                    bool keysLost = false)
        : object_(object)
        , unreadableKeys_(unreadableKeys)
        , keysLost_(keysLost) {}

    const std::vector<AppSettings::Repair>& unreadable() const { return unreadable_; }
    const QStringList& unset() const { return unset_; }

    // The value of a key, or none when it is missing or null (the field keeps its default).
    std::optional<QJsonValue> present(const char* key) const {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return value;
    }

    // Whether the stored text held a value for a key that `object` lacks, because that value, or
    // the key itself, could not be read; noted when so, else noted as holding no value. The field
    // keeps its default either way.
    bool lost(const char* key) {
        const QString name = QLatin1String(key);
        if (unreadableKeys_.contains(name))
            return !fail(key, "の値を読み込めません");
        // Every record this program writes holds all its keys: one of them that is absent may
        // have been lost. Keys that are never written (the legacy language keys) cannot be.
        static const QJsonObject written = AppSettings::defaults().toJson();
        if (keysLost_ && !object_.contains(name) && written.contains(name))
            return !fail(key, "を記録の読み込めない部分から読み取れません");
        unset_.append(name);
        return false;
    }

    // Each read answers false when the value is there but cannot be read.
    bool readString(const char* key, QString& field) {
        const auto value = present(key);
        if (!value)
            return !lost(key);
        if (!value->isString())
            return fail(key, "の型が正しくありません");
        field = value->toString();
        return true;
    }

    bool readBool(const char* key, bool& field) {
        const auto value = present(key);
        if (!value)
            return !lost(key);
        if (!value->isBool())
            return fail(key, "の型が正しくありません");
        field = value->toBool();
        return true;
    }

    template <typename E> bool readEnum(const char* key, E& field) {
        const auto value = present(key);
        if (!value)
            return !lost(key);
        if (!value->isString())
            return fail(key, "の型が正しくありません");
        auto parsed = fromRawValue<E>(value->toString());
        if (!parsed)
            return fail(key, "の値が不明です");
        field = *parsed;
        return true;
    }

    bool readUInt32(const char* key, std::uint32_t& field) {
        std::uint64_t wide = field;
        if (!readUInt64(key, wide, std::numeric_limits<std::uint32_t>::max()))
            return false;
        field = static_cast<std::uint32_t>(wide);
        return true;
    }

    bool readUInt64(const char* key, std::uint64_t& field,
                    std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
        auto value = present(key);
        if (!value)
            return !lost(key);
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
        return true;
    }

    bool readInt64(const char* key, std::int64_t& field) {
        auto value = present(key);
        if (!value)
            return !lost(key);
        auto number = wholeNumber(*value);
        if (!number)
            return fail(key, value->isDouble() ? "が整数ではありません" : "の型が正しくありません");
        if (number->isInteger) {
            field = number->integer;
            return true;
        }
        if (number->real < -twoTo63 || number->real >= twoTo63)
            return fail(key, "が範囲外です");
        field = static_cast<std::int64_t>(number->real);
        return true;
    }

    // The language code under its own key or, for records of older versions, under one of the
    // legacy keys; the first key present, not null and readable wins.
    void readLanguageCode(QString& field) {
        for (const char* key : {"languageCode", "whisperLanguage", "language"}) {
            if (auto value = present(key)) {
                if (!value->isString()) {
                    fail(key, "の型が正しくありません");
                    continue;
                }
                field = value->toString();
                return;
            }
            lost(key); // noted; the next key is consulted
        }
        field = QStringLiteral("ja");
    }

private:
    bool fail(const char* key, const char* problem) {
        unreadable_.push_back({QLatin1String(key), QLatin1Char('"') + QLatin1String(key) +
                                                       QLatin1Char('"') +
                                                       QString::fromUtf8(problem)});
        return false;
    }

    const QJsonObject& object_;
    const QStringList unreadableKeys_;
    const bool keysLost_;
    std::vector<AppSettings::Repair> unreadable_;
    QStringList unset_;
};

// One shortcut of the record: its three fields and their keys.
struct ShortcutFields {
    const char* keyName;
    const char* modifiersName;
    const char* tapCountName;
    std::uint32_t AppSettings::*key;
    std::uint64_t AppSettings::*modifiers;
    std::int64_t AppSettings::*tapCount;
};

constexpr ShortcutFields shortcuts[] = {
    {"hotkeyKeyRaw", "hotkeyModifiersRaw", "hotkeyTapCount", &AppSettings::hotkeyKeyRaw,
     &AppSettings::hotkeyModifiersRaw, &AppSettings::hotkeyTapCount},
    {"handsFreeHotkeyKeyRaw", "handsFreeHotkeyModifiersRaw", "handsFreeHotkeyTapCount",
     &AppSettings::handsFreeHotkeyKeyRaw, &AppSettings::handsFreeHotkeyModifiersRaw,
     &AppSettings::handsFreeHotkeyTapCount},
    {"lastTranscriptionHotkeyKeyRaw", "lastTranscriptionHotkeyModifiersRaw",
     "lastTranscriptionHotkeyTapCount", &AppSettings::lastTranscriptionHotkeyKeyRaw,
     &AppSettings::lastTranscriptionHotkeyModifiersRaw,
     &AppSettings::lastTranscriptionHotkeyTapCount},
};

// Reads every field of `object` into `s` (which starts as the defaults); for each shortcut,
// whether all three of its values could be read.
std::array<bool, 3> readFields(Reader& r, AppSettings& s) {
    r.readString("microphoneId", s.microphoneId);
    r.readEnum("speechEngine", s.speechEngine);
    r.readEnum("whisperModel", s.whisperModel);
    r.readLanguageCode(s.languageCode);
    r.readEnum("streamingMode", s.streamingMode);
    r.readEnum("inputMethod", s.inputMethod);
    r.readBool("playSoundOnComplete", s.playSoundOnComplete);
    r.readBool("playSoundOnStart", s.playSoundOnStart);
    r.readBool("playSoundOnCancel", s.playSoundOnCancel);
    std::array<bool, 3> readable{};
    for (std::size_t i = 0; i < std::size(shortcuts); ++i) {
        const ShortcutFields& f = shortcuts[i];
        // Each read is made, so that every unreadable value is named.
        const bool key = r.readUInt32(f.keyName, s.*f.key);
        const bool modifiers = r.readUInt64(f.modifiersName, s.*f.modifiers);
        const bool tapCount = r.readInt64(f.tapCountName, s.*f.tapCount);
        readable[i] = key && modifiers && tapCount;
    }
    r.readBool("saveHistory", s.saveHistory);
    r.readBool("saveAudioWithHistory", s.saveAudioWithHistory);
    r.readBool("showFloatingBar", s.showFloatingBar);
    r.readBool("showInDock", s.showInTaskbar);
    r.readBool("demoMode", s.demoMode);
    r.readBool("muteBackgroundAudio", s.muteBackgroundAudio);
    r.readBool("launchAtLogin", s.launchAtLogin);
    r.readString("userName", s.userName);
    r.readBool("automaticallyCheckForUpdates", s.automaticallyCheckForUpdates);
    r.readBool("automaticallyDownloadUpdates", s.automaticallyDownloadUpdates);
    return readable;
}

// Qt's JSON numbers are signed 64-bit integers or doubles; a modifier value beyond the signed
// range can only be written as a double.
QJsonValue unsignedValue(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        return QJsonValue(static_cast<qint64>(value));
    return QJsonValue(static_cast<double>(value));
}

// The fields as `r` reads them, then what recover() replaces; every change listed in `repairs`.
AppSettings recoverWith(Reader& r, AppSettings::Repairs& repairs) {
    AppSettings s = AppSettings::defaults();
    const std::array<bool, 3> readable = readFields(r, s);
    repairs.unreadable = r.unreadable();
    repairs.unset = r.unset();

    if (s.microphoneId.isEmpty()) {
        repairs.replaced.push_back({QStringLiteral("microphoneId"),
                                    QStringLiteral("\"microphoneId\"が空です。\"%1\" にします")
                                        .arg(AppSettings::defaults().microphoneId)});
        s.microphoneId = AppSettings::defaults().microphoneId;
    }
    if (s.languageCode != SupportedLanguage::autoDetect().code &&
        !SupportedLanguage::find(s.languageCode)) {
        repairs.replaced.push_back(
            {QStringLiteral("languageCode"),
             QStringLiteral("\"languageCode\"の値 \"%1\" は使えません。\"%2\" にします")
                 .arg(s.languageCode, AppSettings::defaults().languageCode)});
        s.languageCode = AppSettings::defaults().languageCode;
    }
    ShortcutRepair::repair(s, readable, repairs);
    return s;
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
        {QStringLiteral("showInDock"), showInTaskbar},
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
    readFields(r, s);
    if (!r.unreadable().empty()) {
        if (error)
            *error = r.unreadable().front().description;
        return std::nullopt;
    }
    return s;
}

bool AppSettings::Repairs::isUnreadable(const QString& key) const {
    return std::any_of(unreadable.begin(), unreadable.end(),
                       [&](const Repair& repair) { return repair.key == key; });
}

AppSettings AppSettings::recover(const QJsonObject& object, Repairs& repairs) {
    Reader r(object);
    return recoverWith(r, repairs);
}

std::optional<AppSettings> AppSettings::recover(const QByteArray& stored, Repairs& repairs) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(stored, &error);
    QByteArray text = stored;
    if (error.error != QJsonParseError::NoError) {
        // A number beyond a double's range is mended in place: its field is then judged as any
        // number out of its range, and nothing else of the text is touched.
        text = LenientJsonObject::withNumbersADoubleHolds(stored);
        document = QJsonDocument::fromJson(text, &error);
    }
    if (error.error == QJsonParseError::NoError) {
        if (!document.isObject()) {
            repairs.textFailure = QStringLiteral("JSONオブジェクトではありません");
            return std::nullopt;
        }
        return recover(document.object(), repairs);
    }
    repairs.textFailure = QStringLiteral("JSONとして解析できません: %1 (位置 %2)")
                              .arg(error.errorString())
                              .arg(error.offset);
    const std::optional<LenientJsonObject> members = LenientJsonObject::read(text);
    if (!members || members->object.isEmpty())
        return std::nullopt;
    Reader r(members->object, members->unreadableKeys, members->keysLost);
    return recoverWith(r, repairs);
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
