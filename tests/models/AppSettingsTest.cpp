/*
 * Checks how AppSettings reads and writes its stored JSON record. Two table-driven suites run each
 * case through a fixture. Decode cases must either read wholly, as the defaults with a change
 * applied, or fail with a non-empty error. Recover cases read field by field, and must also name,
 * in order, the keys left unreadable and the keys whose readable value was replaced. Expected
 * values are built from AppSettings::defaults() or keptRecord() plus a change, so each case lists
 * only the fields that differ; plain tests then pin the written key set, a lossless round trip,
 * legacy language keys, error text and enumeration raw values.
 */
#include "models/AppSettings.h"
#include "models/ShortcutSlot.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace quillory {
namespace {

using Change = std::function<void(AppSettings&)>;

// One stored text and what it must read as: the defaults with `change` applied, or a failure.
struct DecodeCase {
    // Also the test's printed parameter name, so it must be unique and use only letters, digits
    // and underscores.
    const char* name;
    // Raw bytes as stored; it need not be valid JSON or even an object.
    const char* json;
    // Applied to a copy of the defaults; for the decode path there is no partial result to
    // compare.
    std::optional<Change> expected; // none: the whole read fails
};

// For cases whose input should read back as exactly the defaults.
const Change unchanged = [](AppSettings&) {};

// Lets GoogleTest print a failing case by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const DecodeCase& c) {
    return out << c.name;
}

// Empty fixture; each case's data comes from GetParam().
class AppSettingsDecode : public testing::TestWithParam<DecodeCase> {};

// One case: a failure must yield nullopt and an error; a success must equal the defaults with the
// case's change applied.
TEST_P(AppSettingsDecode, ReadsOrFailsAsAWhole) {
    const DecodeCase& c = GetParam();
    QString error;
    // The error out-parameter is filled only on failure, so it is printed below when an expected
    // success fails.
    const auto decoded = AppSettings::decode(QByteArray(c.json), &error);
    // An expected failure must also explain itself: an empty error string fails the case.
    if (!c.expected) {
        EXPECT_EQ(decoded, std::nullopt);
        EXPECT_FALSE(error.isEmpty());
        return;
    }
    // The parser's message is printed so a broken case shows which key was refused.
    ASSERT_TRUE(decoded.has_value()) << error.toStdString();
    // Starting from defaults means any field the case does not mention must come back at its
    // default.
    AppSettings expected = AppSettings::defaults();
    (*c.expected)(expected);
    // Whole-record equality, so a stray change to an unmentioned field also fails the case.
    EXPECT_EQ(*decoded, expected);
}

// Decode is all-or-nothing and does no repair: one bad value fails the whole read, while readable
// but odd values such as tap count -3 or key code 60 are kept as written.
const DecodeCase decodeCases[] = {
    // Missing and null keys take their defaults.
    {"Empty", "{}", unchanged},
    {"AllNull",
     R"({"microphoneId":null,"speechEngine":null,"whisperModel":null,"languageCode":null,
        "streamingMode":null,"inputMethod":null,"playSoundOnComplete":null,"hotkeyKeyRaw":null,
        "hotkeyModifiersRaw":null,"hotkeyTapCount":null,"saveHistory":null,"userName":null})",
     unchanged},
    {"UnknownKeysIgnored", R"({"colour":"blue","version":3,"demoMode":true})",
     [](AppSettings& s) { s.demoMode = true; }},

    // The language code and its legacy keys.
    {"LegacyLanguage", R"({"language":"en"})", [](AppSettings& s) { s.languageCode = "en"; }},
    {"WhisperLanguageBeforeLanguage", R"({"whisperLanguage":"fr","language":"en"})",
     [](AppSettings& s) { s.languageCode = "fr"; }},
    {"LanguageCodeFirst", R"({"languageCode":"de","whisperLanguage":"fr"})",
     [](AppSettings& s) { s.languageCode = "de"; }},
    {"NullLanguageCodeFallsBack", R"({"languageCode":null,"language":"en"})",
     [](AppSettings& s) { s.languageCode = "en"; }},
    {"AllLanguageKeysNull", R"({"languageCode":null,"whisperLanguage":null,"language":null})",
     unchanged},
    {"UnknownLanguageKept", R"({"languageCode":"xx"})",
     [](AppSettings& s) { s.languageCode = "xx"; }},
    {"LegacyKeyNotConsultedIsNotChecked", R"({"languageCode":"de","language":5})",
     [](AppSettings& s) { s.languageCode = "de"; }},
    {"LanguageCodeNotAString", R"({"languageCode":1})", std::nullopt},
    {"ConsultedLegacyKeyNotAString", R"({"whisperLanguage":true,"language":"en"})", std::nullopt},

    // Enumerations hold one of their raw values exactly.
    {"WhisperEngine", R"j({"speechEngine":"Whisper (ローカル)"})j",
     [](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::Whisper; }},
    {"UnknownEngine", R"({"speechEngine":"Siri"})", std::nullopt},
    {"EngineNotAString", R"({"speechEngine":1})", std::nullopt},
    {"StreamingModeOtherCase", R"({"streamingMode":"Floating"})", std::nullopt},
    {"StreamingModeInline", R"({"streamingMode":"inline"})",
     [](AppSettings& s) { s.streamingMode = StreamingMode::Inline; }},
    {"DirectInput", R"({"inputMethod":"直接入力"})",
     [](AppSettings& s) { s.inputMethod = TextInputMethod::Direct; }},
    {"TurboWithHyphen", R"({"whisperModel":"large-v3-turbo"})",
     [](AppSettings& s) { s.whisperModel = WhisperModel::Largev3Turbo; }},
    {"TurboWithUnderscore", R"({"whisperModel":"large-v3_turbo"})", std::nullopt},
    {"ModelVariantNameIsNoRawValue", R"({"whisperModel":"openai_whisper-tiny"})", std::nullopt},

    // Integers: whole numbers within the field's range, not validated further.
    {"TapCountFive", R"({"hotkeyTapCount":5})", [](AppSettings& s) { s.hotkeyTapCount = 5; }},
    {"TapCountZeroAndNegative", R"({"handsFreeHotkeyTapCount":0,"hotkeyTapCount":-3})",
     [](AppSettings& s) {
         // Out-of-range tap counts pass through decode unchanged; only recover brings them into 1
         // to 3.
         s.handsFreeHotkeyTapCount = 0;
         // Negative values are readable here because tap counts are signed integers, unlike the
         // unsigned key codes, where -1 fails.
         s.hotkeyTapCount = -3;
     }},
    {"KeyCodeOutsideKeyTable", R"({"lastTranscriptionHotkeyKeyRaw":60})",
     [](AppSettings& s) { s.lastTranscriptionHotkeyKeyRaw = 60; }},
    {"KeyCodeLargest", R"({"hotkeyKeyRaw":4294967295})",
     [](AppSettings& s) { s.hotkeyKeyRaw = 4294967295u; }},
    {"KeyCodeTooLarge", R"({"hotkeyKeyRaw":4294967296})", std::nullopt},
    {"KeyCodeNegative", R"({"hotkeyKeyRaw":-1})", std::nullopt},
    {"KeyCodeFraction", R"({"hotkeyKeyRaw":49.5})", std::nullopt},
    {"KeyCodeWholeWrittenAsReal", R"({"hotkeyKeyRaw":12.0})",
     [](AppSettings& s) { s.hotkeyKeyRaw = 12; }},
    {"KeyCodeAsString", R"({"hotkeyKeyRaw":"49"})", std::nullopt},
    {"ModifiersUnlistedBits", R"({"hotkeyModifiersRaw":9223372036854775807})",
     [](AppSettings& s) { s.hotkeyModifiersRaw = 9223372036854775807u; }},
    {"ModifiersNegative", R"({"handsFreeHotkeyModifiersRaw":-262144})", std::nullopt},
    // Shortcuts stored under earlier defaults (Alt+Space, Ctrl+Space) stay as the user has them.
    {"EarlierDefaultShortcutsKept",
     R"({"hotkeyKeyRaw":49,"hotkeyModifiersRaw":524288,"hotkeyTapCount":1,
        "handsFreeHotkeyKeyRaw":49,"handsFreeHotkeyModifiersRaw":262144})",
     [](AppSettings& s) {
         // Only the modifiers are set: key code 49 and tap count 1 already equal the defaults (see
         // the defaults test), so both keys stay implicit.
         s.hotkeyModifiersRaw = 524288;
         // 262144 differs from the default hands-free modifiers 1310720, so the stored value must
         // survive the read.
         s.handsFreeHotkeyModifiersRaw = 262144;
     }},
    {"ModifiersBeyondUnsigned64", R"({"hotkeyModifiersRaw":1e20})", std::nullopt},
    {"TapCountBeyondSigned64", R"({"hotkeyTapCount":1e19})", std::nullopt},
    {"TapCountAsBool", R"({"hotkeyTapCount":true})", std::nullopt},

    // Booleans and strings must have their JSON types.
    {"BoolAsString", R"({"saveHistory":"true"})", std::nullopt},
    {"BoolAsNumber", R"({"saveHistory":1})", std::nullopt},
    {"UserNameAsNumber", R"({"userName":7})", std::nullopt},
    {"MicrophoneAsObject", R"({"microphoneId":{}})", std::nullopt},
    {"OneBadValueDiscardsGoodOnes", R"({"demoMode":true,"speechEngine":"x","userName":"a"})",
     std::nullopt},

    // Not an object at all.
    {"Array", "[]", std::nullopt},
    {"NotJson", "{\"speechEngine\":", std::nullopt},
    {"EmptyBytes", "", std::nullopt},
    {"Null", "null", std::nullopt},
};

// The name generator turns each case's name into its test name, as in
// Cases/AppSettingsDecode.KeyCodeTooLarge/...
INSTANTIATE_TEST_SUITE_P(Cases, AppSettingsDecode, testing::ValuesIn(decodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading a stored record field by field, as the settings manager does at start: a value that
// cannot be read leaves its field at the default; every readable field is kept; a readable value
// that would leave a shortcut dead or names nothing known is replaced. Each is named by its key.
struct RecoverCase {
    // Test name, and printed on failure.
    const char* name;
    // A QByteArray rather than a C string, so cases can hold bytes built by keptText, including
    // embedded invalid UTF-8.
    QByteArray json;
    // Applied to the defaults; keptBut-style changes overwrite the whole record instead.
    Change expected;
    // Compared as an ordered list; the reported order follows field declaration order, not text
    // order: SeveralBadValues writes saveHistory before streamingMode yet expects streamingMode
    // first.
    QStringList unreadable; // keys
    // Keys whose value was read but then swapped for a default or clamped, such as a key code
    // naming no key or a tap count of 1000000.
    QStringList replaced;   // keys
};

// A record with every field away from its default and nothing to repair.
AppSettings keptRecord() {
    // Every field differs from its default, so a field silently reset by recovery shows up as a
    // mismatch.
    AppSettings s;
    s.microphoneId = "alsa_input.usb-mic";
    s.speechEngine = SpeechRecognitionEngine::Whisper;
    s.whisperModel = WhisperModel::Small;
    s.languageCode = "en";
    s.streamingMode = StreamingMode::Floating;
    s.inputMethod = TextInputMethod::Direct;
    s.playSoundOnComplete = false;
    s.playSoundOnStart = false;
    s.playSoundOnCancel = false;
    // Key code 0 paired with non-zero modifiers; NoShortcutKept shows key 0 is accepted even
    // without modifiers.
    s.hotkeyKeyRaw = 0; // A
    // 0x40000 | 0x20000 is 393216, distinct from every default modifier value.
    s.hotkeyModifiersRaw = 0x40000 | 0x20000;
    s.hotkeyTapCount = 2;
    s.handsFreeHotkeyKeyRaw = 1; // S
    s.handsFreeHotkeyModifiersRaw = 0x40000 | 0x20000;
    s.handsFreeHotkeyTapCount = 3;
    s.lastTranscriptionHotkeyKeyRaw = 2; // D
    s.lastTranscriptionHotkeyModifiersRaw = 0x40000 | 0x20000;
    // Tap counts 2 and 3 lie inside the 1 to 3 range recovery keeps, so nothing here is repaired.
    s.lastTranscriptionHotkeyTapCount = 2;
    s.saveHistory = false;
    s.saveAudioWithHistory = true;
    s.showFloatingBar = false;
    s.showInTaskbar = false;
    s.demoMode = true;
    s.muteBackgroundAudio = false;
    s.launchAtLogin = false;
    // Non-ASCII text so the UTF-8 cases can plant a stray byte inside a real multibyte string.
    s.userName = "山田 太郎";
    s.automaticallyCheckForUpdates = false;
    s.automaticallyDownloadUpdates = true;
    return s;
}

// The kept record as stored, with `from` replaced by `to` in its text.
QByteArray keptText(const QByteArray& from, const QByteArray& to) {
    // The encoded text, so cases damage exactly what the program would have written.
    QByteArray text = keptRecord().encode();
    // Fails loudly if the encoder no longer writes `from`, instead of leaving the case testing an
    // undamaged record.
    EXPECT_TRUE(text.contains(from)) << from.toStdString();
    // QByteArray::replace changes every occurrence of `from`, not only the first.
    return text.replace(from, to);
}

// The kept record with one field back at its default.
template <typename T> Change keptBut(T AppSettings::*field) {
    // Captures the member pointer and ignores the defaults it is handed: the result is the kept
    // record with just `field` reset.
    return [field](AppSettings& s) {
        s = keptRecord();
        // Takes the value from defaults(), so the case stays correct if a default changes.
        s.*field = AppSettings::defaults().*field;
    };
}

// Prints a recover case by name on failure.
std::ostream& operator<<(std::ostream& out, const RecoverCase& c) {
    return out << c.name;
}

// Empty fixture for the recover table.
class AppSettingsRecover : public testing::TestWithParam<RecoverCase> {};

// Collects repair keys in reported order and checks each description quotes its key, e.g. a repair
// for hotkeyKeyRaw must contain "hotkeyKeyRaw" in double quotes.
QStringList keysOf(const std::vector<AppSettings::Repair>& repairs) {
    // Starts empty, so a case expecting no repairs compares against {}.
    QStringList keys;
    for (const auto& repair : repairs) {
        keys << repair.key;
        // Each repair is checked here, so a vague description fails even when the key list
        // matches.
        EXPECT_TRUE(repair.description.contains(QLatin1Char('"') + repair.key + QLatin1Char('"')))
            << repair.description.toStdString();
    }
    // Returned in reported order, which the callers compare exactly.
    return keys;
}

// Recovery must always produce a record; the case then checks its fields and both repair lists.
TEST_P(AppSettingsRecover, KeepsEveryReadableFieldAndNamesTheRest) {
    const RecoverCase& c = GetParam();
    AppSettings::Repairs repairs;
    // Repairs is filled as a side effect; textFailure is printed only if no record comes back at
    // all.
    const std::optional<AppSettings> recovered = AppSettings::recover(c.json, repairs);
    // A nullopt here means recovery gave up on the whole text, which no case in the table allows.
    ASSERT_TRUE(recovered.has_value()) << repairs.textFailure.toStdString();
    // Built the same way as in the decode test: defaults, then the case's change.
    AppSettings expected = AppSettings::defaults();
    // keptBut and similar lambdas replace `expected` outright instead of adjusting it.
    c.expected(expected);
    // The recovered record is printed as encoded JSON, so the differing field is visible.
    EXPECT_EQ(*recovered, expected) << recovered->encode().toStdString();
    // Keys reported as unreadable, in order.
    EXPECT_EQ(keysOf(repairs.unreadable), c.unreadable);
    // Keys reported as replaced, in order.
    EXPECT_EQ(keysOf(repairs.replaced), c.replaced);
}

// Unlike decode, recovery keeps every readable field beside a bad one.
const RecoverCase recoverCases[] = {
    {"WrongTypeKeepsTheRest",
     R"({"hotkeyTapCount":"three","demoMode":true,"userName":"a"})",
     [](AppSettings& s) {
         // The bad tap count costs only its own shortcut; demoMode and userName in the same text
         // are kept.
         s.demoMode = true;
         // userName "a" is kept even though it follows the unreadable key in the text.
         s.userName = "a";
     },
     {"hotkeyTapCount"},
     {}},
    {"UnknownEngineKeepsTheModel",
     R"({"speechEngine":"Siri","whisperModel":"tiny"})",
     [](AppSettings& s) { s.whisperModel = WhisperModel::Tiny; },
     {"speechEngine"},
     {}},
    {"SeveralBadValues",
     R"({"saveHistory":"yes","streamingMode":"Floating","showInDock":false,"userName":7})",
     [](AppSettings& s) { s.showInTaskbar = false; },
     {"streamingMode", "saveHistory", "userName"},
     {}},

    // A shortcut is one unit: a key code, modifiers or tap count that cannot be read, or a key
    // code that names no key, gives that shortcut back its default as a whole.
    {"UnreadableKeyCode",
     R"({"hotkeyKeyRaw":-1,"hotkeyModifiersRaw":262144,"hotkeyTapCount":2,"demoMode":true})",
     [](AppSettings& s) { s.demoMode = true; },
     {"hotkeyKeyRaw"},
     {}},
    {"UnreadableModifiers",
     R"({"handsFreeHotkeyKeyRaw":9,"handsFreeHotkeyModifiersRaw":"ctrl"})",
     unchanged,
     {"handsFreeHotkeyModifiersRaw"},
     {}},
    {"KeyCodeWithoutAKey",
     R"({"lastTranscriptionHotkeyKeyRaw":4000,"lastTranscriptionHotkeyModifiersRaw":262144})",
     unchanged,
     {},
     {"lastTranscriptionHotkeyKeyRaw"}},
    {"ModifierKeyAsTheKey",
     R"({"hotkeyKeyRaw":56,"hotkeyModifiersRaw":262144})",
     unchanged,
     {},
     {"hotkeyKeyRaw"}},
    {"CodeBetweenKeys", R"({"hotkeyKeyRaw":52})", unchanged, {}, {"hotkeyKeyRaw"}},
    // Keys outside the letters of the first table are keys all the same.
    {"DigitFunctionKeyTabKeypadAndArrowKept",
     R"({"hotkeyKeyRaw":18,"handsFreeHotkeyKeyRaw":122,"lastTranscriptionHotkeyKeyRaw":48,
        "hotkeyModifiersRaw":262144,"handsFreeHotkeyModifiersRaw":0})",
     [](AppSettings& s) {
         // Key 18 with modifiers 262144 and key 122 with modifiers 0 are taken as written, so
         // neither is replaced.
         s.hotkeyKeyRaw = 18;
         s.hotkeyModifiersRaw = 262144;
         s.handsFreeHotkeyKeyRaw = 122;
         s.handsFreeHotkeyModifiersRaw = 0;
         // Only the key code of this shortcut is set; its modifiers stay at their default 1310720
         // and no repair is reported.
         s.lastTranscriptionHotkeyKeyRaw = 48;
     },
     {},
     {}},
    {"KeypadAndArrowKept",
     R"({"hotkeyKeyRaw":82,"handsFreeHotkeyKeyRaw":126})",
     [](AppSettings& s) {
         // Both keys are accepted while their modifiers stay at the defaults.
         s.hotkeyKeyRaw = 82;
         s.handsFreeHotkeyKeyRaw = 126;
     },
     {},
     {}},
    {"NoShortcutKept",
     R"({"hotkeyKeyRaw":0,"hotkeyModifiersRaw":0})",
     [](AppSettings& s) {
         // Key code 0 with modifiers 0 comes through as written and is not reported as replaced.
         s.hotkeyKeyRaw = 0;
         s.hotkeyModifiersRaw = 0;
     },
     {},
     {}},

    // Tap counts are 1, 2 or 3; others are brought into that range.
    {"TapCountsOutOfRange",
     R"({"hotkeyTapCount":0,"handsFreeHotkeyTapCount":-5,"lastTranscriptionHotkeyTapCount":1000000})",
     [](AppSettings& s) { s.lastTranscriptionHotkeyTapCount = 3; },
     {},
     {"hotkeyTapCount", "handsFreeHotkeyTapCount", "lastTranscriptionHotkeyTapCount"}},
    {"TapCountsInRangeKept",
     R"({"hotkeyTapCount":2,"handsFreeHotkeyTapCount":3})",
     [](AppSettings& s) {
         // Counts already inside 1 to 3 pass without a repair, in contrast to the case above.
         s.hotkeyTapCount = 2;
         s.handsFreeHotkeyTapCount = 3;
     },
     {},
     {}},

    // Languages and microphones.
    {"UnknownLanguage",
     R"({"languageCode":"xx","demoMode":true})",
     [](AppSettings& s) { s.demoMode = true; },
     {},
     {"languageCode"}},
    {"KnownLanguagesKept",
     R"({"languageCode":"yue"})",
     [](AppSettings& s) { s.languageCode = "yue"; },
     {},
     {}},
    {"AutomaticLanguageKept",
     R"({"languageCode":"auto"})",
     [](AppSettings& s) { s.languageCode = "auto"; },
     {},
     {}},
    {"UnreadableLegacyLanguageSkipped",
     R"({"whisperLanguage":true,"language":"en"})",
     [](AppSettings& s) { s.languageCode = "en"; },
     {"whisperLanguage"},
     {}},
    {"EmptyMicrophone",
     R"({"microphoneId":"","demoMode":true})",
     [](AppSettings& s) { s.demoMode = true; },
     {},
     {"microphoneId"}},
    {"MicrophoneAsObject",
     R"({"microphoneId":{},"demoMode":true})",
     [](AppSettings& s) { s.demoMode = true; },
     {"microphoneId"},
     {}},
    {"MicrophoneNotPresentNowKept",
     R"({"microphoneId":"alsa_input.usb-unplugged"})",
     [](AppSettings& s) { s.microphoneId = "alsa_input.usb-unplugged"; },
     {},
     {}},

    // Text that Qt's parser refuses as a whole costs only the members it cannot read. A string
    // with an invalid UTF-8 byte is not taken with the byte replaced: a name or device id with a
    // stray character is no longer the one the user chose, so the field takes its default.
    {"WholeRecordKept", keptRecord().encode(), [](AppSettings& s) { s = keptRecord(); }, {}, {}},
    {"InvalidUtf8InOneString",
     keptText("\"userName\":\"山田 太郎\"", "\"userName\":\"山田\xff太郎\""),
     keptBut(&AppSettings::userName),
     {"userName"},
     {}},
    {"InvalidUtf8InAnEnumeration",
     keptText("\"speechEngine\":\"Whisper (ローカル)\"",
              "\"speechEngine\":\"Whisper (ロ\xffーカル)\""),
     keptBut(&AppSettings::speechEngine),
     {"speechEngine"},
     {}},
    {"UnknownFieldNested3000Deep",
     keptText("{", "{\"extension\":" + QByteArray("{\"a\":[").repeated(1500) + "1" +
                       QByteArray("]}").repeated(1500) + ","),
     [](AppSettings& s) { s = keptRecord(); },
     {},
     {}},
    // A key that cannot be read loses its member; a field that this program always writes and
    // that is then missing is named.
    {"InvalidUtf8InAKey",
     keptText("\"launchAtLogin\"", "\"launch\xff"
                                   "AtLogin\""),
     keptBut(&AppSettings::launchAtLogin),
     {"launchAtLogin"},
     {}},
    {"CutOffInsideAString",
     keptText("太郎\",\"whisperModel\":\"small\"}", "太"),
     [](AppSettings& s) {
         // Cutting the text after the first character of the user name leaves that string
         // unclosed, so it and the whisperModel member after it are lost.
         s = keptRecord();
         // Reported as unreadable, since the program always writes this key and it is now missing.
         s.whisperModel = AppSettings::defaults().whisperModel;
         // Equals the default user name "", as the defaults test shows; both keys appear,
         // whisperModel first, in declaration order.
         s.userName = "";
     },
     {"whisperModel", "userName"},
     {}},
    {"NumberBeyondDoubleBesideInvalidUtf8",
     keptText("\"hotkeyTapCount\":2", "\"hotkeyTapCount\":1e400")
         .replace("山田 太郎", "山田\xff太郎"),
     [](AppSettings& s) {
         // 1e400 lies beyond a double, so the tap count is unreadable and its shortcut returns to
         // the defaults as a unit.
         s = keptRecord();
         // Copies the ShortcutSlot::PushToTalk triple from the defaults, so its key and modifiers
         // are reset along with the count.
         setShortcutTriple(ShortcutSlot::PushToTalk, s,
                           shortcutTriple(ShortcutSlot::PushToTalk, AppSettings::defaults()));
         // The user name with an invalid byte is unreadable and takes the default "",
         // independently of the number beside it.
         s.userName = "";
     },
     {"hotkeyTapCount", "userName"},
     {}},
};

// Names each recover test after its case, as for the decode table.
INSTANTIATE_TEST_SUITE_P(Cases, AppSettingsRecover, testing::ValuesIn(recoverCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every field away from its default, including values recovery would repair, such as key
// 4294967295 and tap count -1, since a plain decode keeps them.
AppSettings everythingChanged() {
    // Filled field by field, so a field added to AppSettings but missed here shows in the key
    // comparison below.
    AppSettings s;
    s.microphoneId = "alsa_input.usb-mic";
    s.speechEngine = SpeechRecognitionEngine::Whisper;
    s.whisperModel = WhisperModel::Largev3Turbo;
    s.languageCode = "auto";
    s.streamingMode = StreamingMode::Floating;
    s.inputMethod = TextInputMethod::Direct;
    s.playSoundOnComplete = false;
    s.playSoundOnStart = false;
    s.playSoundOnCancel = false;
    s.hotkeyKeyRaw = 4294967295u;
    s.hotkeyModifiersRaw = 0x20000 | 0x100000;
    s.hotkeyTapCount = 3;
    s.handsFreeHotkeyKeyRaw = 0;
    s.handsFreeHotkeyModifiersRaw = 0;
    s.handsFreeHotkeyTapCount = 2;
    s.lastTranscriptionHotkeyKeyRaw = 53;
    s.lastTranscriptionHotkeyModifiersRaw = 0x800000;
    // A negative tap count, which decode keeps as written.
    s.lastTranscriptionHotkeyTapCount = -1;
    s.saveHistory = false;
    s.saveAudioWithHistory = true;
    s.showFloatingBar = false;
    s.showInTaskbar = false;
    s.demoMode = true;
    s.muteBackgroundAudio = false;
    s.launchAtLogin = false;
    // Embedded double quotes check that the encoder escapes strings.
    s.userName = "山田 \"太郎\"";
    s.automaticallyCheckForUpdates = false;
    s.automaticallyDownloadUpdates = true;
    return s;
}

// Pins the default record as written: the number of keys and the raw value of each notable
// default.
TEST(AppSettings, DefaultsAreWrittenWithAll28Keys) {
    // toJson, not encode, so values are compared as JSON values rather than as text.
    const QJsonObject json = AppSettings::defaults().toJson();
    // Exactly 28 keys: adding or dropping a stored field must update this count.
    EXPECT_EQ(json.size(), 28);
    EXPECT_EQ(json.value("speechEngine"), QJsonValue("Apple Speech"));
    EXPECT_EQ(json.value("whisperModel"), QJsonValue("distil-large-v3"));
    EXPECT_EQ(json.value("inputMethod"), QJsonValue("クリップボード経由"));
    EXPECT_EQ(json.value("streamingMode"), QJsonValue("off"));
    EXPECT_EQ(json.value("languageCode"), QJsonValue("ja"));
    EXPECT_EQ(json.value("microphoneId"), QJsonValue("default"));
    EXPECT_EQ(json.value("hotkeyKeyRaw").toInteger(), 49);
    // 786432 is 0x80000 | 0x40000; the earlier default 524288 in the decode table differs from it.
    EXPECT_EQ(json.value("hotkeyModifiersRaw").toInteger(), 786432);
    EXPECT_EQ(json.value("handsFreeHotkeyKeyRaw").toInteger(), 49);
    EXPECT_EQ(json.value("handsFreeHotkeyModifiersRaw").toInteger(), 1310720);
    EXPECT_EQ(json.value("lastTranscriptionHotkeyKeyRaw").toInteger(), 9);
    EXPECT_EQ(json.value("lastTranscriptionHotkeyModifiersRaw").toInteger(), 1310720);
    EXPECT_EQ(json.value("hotkeyTapCount").toInteger(), 1);
    EXPECT_EQ(json.value("userName"), QJsonValue(""));
    EXPECT_EQ(json.value("saveHistory"), QJsonValue(true));
    EXPECT_EQ(json.value("saveAudioWithHistory"), QJsonValue(false));
    EXPECT_EQ(json.value("launchAtLogin"), QJsonValue(true));
    EXPECT_EQ(json.value("automaticallyDownloadUpdates"), QJsonValue(false));
    // The legacy language keys are read but never written.
    EXPECT_FALSE(json.contains("language"));
    EXPECT_FALSE(json.contains("whisperLanguage"));
}

// Writes a fully changed record and reads it back.
TEST(AppSettings, EveryFieldSurvivesAWriteAndRead) {
    const AppSettings changed = everythingChanged();
    // Every field differs from its default, so a field written or read under the wrong key shows.
    const QJsonObject defaultsJson = AppSettings::defaults().toJson();
    // Compared key by key with the defaults below.
    const QJsonObject changedJson = changed.toJson();
    // A key equal in both records would mean a field is not written, or is written under another
    // field's key.
    for (auto it = defaultsJson.begin(); it != defaultsJson.end(); ++it)
        EXPECT_NE(changedJson.value(it.key()), it.value()) << it.key().toStdString();

    // The stored form, as the settings manager would save it.
    const QByteArray bytes = changed.encode();
    // Compact output holds no newline at all.
    EXPECT_FALSE(bytes.contains('\n')) << "stored compact";
    // Round trip through decode must give back every field exactly.
    EXPECT_EQ(AppSettings::decode(bytes), changed);
}

TEST(AppSettings, LegacyRecordIsWrittenBackWithLanguageCodeOnly) {
    // Only whisperLanguage holds the language, so it must reach languageCode.
    const auto legacy = AppSettings::decode(R"({"whisperLanguage":"ko","demoMode":true})");
    ASSERT_TRUE(legacy);
    const QJsonObject json = legacy->toJson();
    EXPECT_EQ(json.value("languageCode"), QJsonValue("ko"));
    // Written back under languageCode only, so the legacy record is migrated on its next save.
    EXPECT_FALSE(json.contains("whisperLanguage"));
    EXPECT_FALSE(json.contains("language"));
    // Still 28 keys: the legacy keys neither add to nor replace any written key.
    EXPECT_EQ(json.size(), 28);
}

// The error names the first bad field in declaration order, not in the order of the text.
TEST(AppSettings, ErrorNamesTheFirstBadKey) {
    QString error;
    // saveHistory comes first in the text, yet speechEngine must be the key named.
    EXPECT_FALSE(AppSettings::decode(R"({"saveHistory":"x","speechEngine":"y"})", &error));
    // Fields are read in declaration order: the engine comes before the history flag.
    EXPECT_TRUE(error.contains("speechEngine")) << error.toStdString();
    // A JSON value that is not an object fails and still sets an error.
    EXPECT_FALSE(AppSettings::fromJson(QJsonValue(3), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Language codes map to Whisper's: "auto" gives nullopt, and anything unknown or differently cased
// falls back to "ja".
TEST(AppSettings, WhisperLanguageCode) {
    // Includes empty and upper-case codes to show the match is exact.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"auto", std::nullopt}, {"yue", "yue"}, {"zh", "zh"},   {"en", "en"}, {"ja", "ja"},
        {"xx", "ja"},           {"", "ja"},     {"AUTO", "ja"}, {"EN", "ja"},
    };
    // Each code is set on a fresh record, so no case leaks into the next.
    for (const auto& [code, expected] : cases) {
        AppSettings s;
        s.languageCode = code;
        EXPECT_EQ(s.whisperLanguageCode(), expected) << code.toStdString();
    }
}

// Raw values must match the stored text exactly, so a renamed raw value would break existing
// records.
TEST(AppSettings, EnumerationRawValues) {
    // Two engines; a third case would have to be handled by every raw-value match.
    EXPECT_EQ(allCases<SpeechRecognitionEngine>().size(), 2u);
    EXPECT_EQ(rawValue(SpeechRecognitionEngine::SystemRecognizer), "Apple Speech");
    EXPECT_EQ(rawValue(SpeechRecognitionEngine::Whisper), "Whisper (ローカル)");

    ASSERT_EQ(allCases<TextInputMethod>().size(), 2u);
    // Clipboard is listed first.
    EXPECT_EQ(allCases<TextInputMethod>()[0], TextInputMethod::Clipboard);
    EXPECT_EQ(rawValue(TextInputMethod::Direct), "直接入力");

    ASSERT_EQ(allCases<StreamingMode>().size(), 3u);
    QStringList modes;
    for (auto m : allCases<StreamingMode>())
        modes << rawValue(m);
    // The streaming modes in order, all lower case.
    EXPECT_EQ(modes, (QStringList{"off", "floating", "inline"}));

    // Each case comes back from its own raw value; near misses give none.
    const auto roundTrips = [](auto tag) {
        using E = decltype(tag);
        // Every listed case must survive rawValue then fromRawValue.
        for (E value : allCases<E>())
            EXPECT_EQ(fromRawValue<E>(rawValue(value)), value);
    };
    roundTrips(SpeechRecognitionEngine{});
    roundTrips(WhisperModel{});
    roundTrips(TextInputMethod{});
    roundTrips(StreamingMode{});
    // Matching is case-sensitive and whole-string: no lower-case form, prefix or empty string is
    // accepted.
    EXPECT_EQ(fromRawValue<SpeechRecognitionEngine>("apple speech"), std::nullopt);
    EXPECT_EQ(fromRawValue<SpeechRecognitionEngine>("Whisper"), std::nullopt);
    EXPECT_EQ(fromRawValue<StreamingMode>("OFF"), std::nullopt);
    EXPECT_EQ(fromRawValue<TextInputMethod>(""), std::nullopt);
}

// Model order, raw values and variant names; the variant name is not a raw value.
TEST(AppSettings, WhisperModelsInOrderWithTheirVariantNames) {
    const std::tuple<WhisperModel, QString, QString> models[] = {
        {WhisperModel::Tiny, "tiny", "openai_whisper-tiny"},
        {WhisperModel::Base, "base", "openai_whisper-base"},
        {WhisperModel::Small, "small", "openai_whisper-small"},
        {WhisperModel::Medium, "medium", "openai_whisper-medium"},
        {WhisperModel::Largev3, "large-v3", "openai_whisper-large-v3"},
        {WhisperModel::Largev3Turbo, "large-v3-turbo", "openai_whisper-large-v3_turbo"},
        {WhisperModel::DistilLargev3, "distil-large-v3", "distil-whisper_distil-large-v3"},
    };
    // The table must list every case, so a new model needs a row here.
    ASSERT_EQ(allCases<WhisperModel>().size(), std::size(models));
    for (std::size_t i = 0; i < std::size(models); ++i) {
        const auto& [model, raw, variant] = models[i];
        // The position in allCases is part of the contract, not only membership.
        EXPECT_EQ(allCases<WhisperModel>()[i], model);
        EXPECT_EQ(rawValue(model), raw);
        EXPECT_EQ(variantName(model), variant);
    }
    // The underscore appears only in the variant name; as a raw value it is refused.
    EXPECT_EQ(fromRawValue<WhisperModel>("large-v3_turbo"), std::nullopt);
    EXPECT_EQ(fromRawValue<WhisperModel>("large-v3-turbo"), WhisperModel::Largev3Turbo);
}

} // namespace
} // namespace quillory
