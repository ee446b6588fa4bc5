/*
 * Tests SettingsManager over a UserDefaults file in its own folder, with a LogCapture that
 * collects every log line. Loading reads the record under "quillory.settings": nothing stored
 * gives the defaults, an unreadable record gives the defaults and one error line, and a partly
 * readable one keeps each readable field and names each field it drops. Loading writes nothing;
 * the first change rewrites the whole record and, if the record needed repair, first keeps the old
 * text in an "unreadable-" file beside it. A launchAtLogin that cannot be read follows the
 * session's autostart entry. update and setSettings emit settingsAboutToChange before the stored
 * record changes and settingsChanged after it is saved, and a failing save is signalled once per
 * run of failures.
 */
#include "models/SettingsManager.h"

#include "common/Logger.h"
#include "common/PrivateFile.h"
#include "support/FullDevice.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace quillory {
namespace {

// The entry the whole record is stored under; tests write to it directly to plant damaged values.
const QString key = QStringLiteral("quillory.settings");

// An unopenable or absent file reads as empty bytes, so a file's "before" contents still compare
// when nothing was written yet.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A manager over its own user-defaults file in a fresh folder.
class SettingsManagerTest : public testing::Test {
protected:
    // Also called again inside loops so each case gets a new folder and a new UserDefaults; the
    // old one is destroyed when defaults_ is replaced.
    void SetUp() override {
        path_ = test::TestEnvironment::makeFolder("settings") + "/defaults.json";
        defaults_ = std::make_unique<UserDefaults>(path_);
    }

    // An absent record or text that is not a JSON object yields an empty object, so size checks
    // then fail instead of crashing.
    QJsonObject storedObject() const {
        const auto data = defaults_->data(key);
        return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
    }

    QString path_;
    std::unique_ptr<UserDefaults> defaults_;
    // Records every log line while the test runs; cases clear it just before constructing the
    // manager so only that load's lines are counted.
    test::LogCapture logs_;
};

// Construction alone must neither create the file nor log anything.
TEST_F(SettingsManagerTest, NothingStoredStartsWithDefaultsAndStoresNothing) {
    SettingsManager manager(*defaults_);
    EXPECT_EQ(manager.settings(), AppSettings::defaults());
    EXPECT_FALSE(defaults_->contains(key));
    EXPECT_FALSE(QFile::exists(path_));
    EXPECT_TRUE(logs_.records().empty());
}

// A stored record that is not a JSON object, or not even a data value, gives nothing to keep: the
// defaults, with one error line saying why.
TEST_F(SettingsManagerTest, UnreadableStoredValueFallsBackToDefaultsWithOneErrorLine) {
    // reasonPart is a fragment the error line must contain, naming why the value was refused.
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> store;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"not JSON", [](UserDefaults& d) { d.setData(key, "not json"); }, "JSON"},
        {"not an object", [](UserDefaults& d) { d.setData(key, "[1,2]"); }, "オブジェクト"},
        {"not a data value", [](UserDefaults& d) { d.setBool(key, true); }, "データ値"},
        {"no member readable", [](UserDefaults& d) { d.setData(key, "{\"demoMode\":tru"); },
         "JSON"},
    };
    // Each case reuses the same file, so the entry is removed first and a setBool case does not
    // mix with the previous case's data.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults_->remove(key);
        c.store(*defaults_);
        logs_.clear();

        SettingsManager manager(*defaults_);
        EXPECT_EQ(manager.settings(), AppSettings::defaults());
        const QStringList errors = logs_.messages("Settings", LogLevel::Error);
        // Exactly one error line, and the check after the next ones makes sure no other line of
        // any level was written.
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(
            errors[0].startsWith("保存された設定を読み込めませんでした。既定値を使用します: "));
        EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.reasonPart)));
        EXPECT_EQ(logs_.records().size(), 1u);
    }
}

// One bad field no longer costs the others: it takes its default and is logged by name, and
// every readable field is kept.
TEST_F(SettingsManagerTest, OneBadFieldKeepsEveryOtherSetting) {
    // Every changed field below must survive the two bad members inserted after toJson.
    AppSettings stored = AppSettings::defaults();
    stored.speechEngine = SpeechRecognitionEngine::Whisper;
    stored.whisperModel = WhisperModel::Small;
    stored.languageCode = "en";
    stored.handsFreeHotkeyTapCount = 2;
    stored.userName = "山田";
    stored.showInTaskbar = false;
    QJsonObject json = stored.toJson();
    // A string where a tap count belongs is a wrong type: that field keeps its default.
    json.insert("hotkeyTapCount", "three");
    // A number, but 7 is read back as 3, as the expected record shows.
    json.insert("lastTranscriptionHotkeyTapCount", 7);
    defaults_->setData(key, QJsonDocument(json).toJson(QJsonDocument::Compact));

    SettingsManager manager(*defaults_);
    AppSettings expected = stored;
    expected.lastTranscriptionHotkeyTapCount = 3;
    EXPECT_EQ(manager.settings(), expected);
    const QStringList errors = logs_.messages("Settings", LogLevel::Error);
    // One line per bad field, in this order, each naming its field in quotes.
    ASSERT_EQ(errors.size(), 2) << logs_.lines().join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains("\"hotkeyTapCount\"")) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains("\"lastTranscriptionHotkeyTapCount\""))
        << errors[1].toStdString();
}

// A number beyond the range of a double makes Qt refuse the whole document; it costs only its
// own field, which is named as any other unreadable value is. Numbers inside strings are text.
TEST_F(SettingsManagerTest, ANumberBeyondDoubleRangeCostsOnlyItsField) {
    // problem is the phrase that must follow the quoted field name in the error line.
    struct Case {
        const char* key;
        QByteArray number;
        const char* problem;
    };
    // "1" followed by 400 zeros is 1e400 written out in digits; 1e-400 and -0.00001e-320 are tiny
    // non-zero values, reported differently from the overflowing ones; showInDock holds a boolean,
    // so any number there is a wrong type.
    const Case cases[] = {
        {"hotkeyKeyRaw", "1e400", "が範囲外です"},
        {"handsFreeHotkeyModifiersRaw", "-1.5E+400", "が範囲外です"},
        {"hotkeyTapCount", "1" + QByteArray(400, '0'), "が範囲外です"},
        {"lastTranscriptionHotkeyTapCount", "1e-400", "が整数ではありません"},
        {"lastTranscriptionHotkeyKeyRaw", "-0.00001e-320", "が整数ではありません"},
        {"showInDock", "1e400", "の型が正しくありません"},
    };
    AppSettings stored = AppSettings::defaults();
    stored.speechEngine = SpeechRecognitionEngine::Whisper;
    stored.languageCode = "en";
    stored.demoMode = true;
    // Number-like text inside a string must stay text and come back unchanged.
    stored.userName = R"(1e400 "-1e400" \1e-400)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QJsonObject json = stored.toJson();
        // QJsonObject cannot hold such a number, so a quoted placeholder is inserted and then
        // swapped for the raw number text in the serialized bytes.
        json.insert(QLatin1String(c.key), "@number@");
        const QByteArray text =
            QJsonDocument(json).toJson(QJsonDocument::Compact).replace("\"@number@\"", c.number);
        defaults_->setData(key, text);
        logs_.clear();

        SettingsManager manager(*defaults_);
        // The field under test keeps its default value in stored, so equality with the whole
        // record shows the field took its default and nothing else moved.
        EXPECT_EQ(manager.settings(), stored) << manager.settings().encode().toStdString();
        const QStringList errors = logs_.messages("Settings", LogLevel::Error);
        ASSERT_EQ(errors.size(), 1) << logs_.lines().join('\n').toStdString();
        // The quoted field name must be directly followed by the problem phrase.
        EXPECT_TRUE(errors[0].contains(QLatin1Char('"') + QLatin1String(c.key) + QLatin1Char('"') +
                                       QString::fromUtf8(c.problem)))
            << errors[0].toStdString();
    }
}

// A text that Qt's parser refuses as a whole (an invalid UTF-8 byte in one string, an unknown
// member nested deeper than Qt allows, a trailing comma) costs only what cannot be read: one line
// says why the text was refused, one names each field that takes its default, every other field
// is kept.
TEST_F(SettingsManagerTest, ATextQtRefusesKeepsEveryReadableField) {
    AppSettings stored = AppSettings::defaults();
    stored.speechEngine = SpeechRecognitionEngine::Whisper;
    stored.languageCode = "en";
    stored.demoMode = true;
    stored.launchAtLogin = false;
    stored.userName = "山田";
    // Each case damages this one encoding of the record.
    const QByteArray text = stored.encode();
    struct Case {
        const char* name;
        QByteArray stored;
        QStringList namedKeys;
        std::function<void(AppSettings&)> expected;
    };
    // The invalid byte costs only userName, which comes back empty. The 3000-deep member is
    // unknown, so it drops nothing and names no field. text.mid(1) drops the opening brace so the
    // extra member can be put in front. The trailing-comma case appends an overflowing
    // hotkeyKeyRaw, which is named.
    const Case cases[] = {
        {"invalid UTF-8 in one string",
         QByteArray(text).replace("山田", "山\xff田"),
         {"userName"},
         [](AppSettings& s) { s.userName.clear(); }},
        {"unknown member nested 3000 deep",
         "{\"extension\":" + QByteArray(3000, '[') + QByteArray(3000, ']') + "," + text.mid(1),
         {},
         [](AppSettings&) {}},
        {"trailing comma beside a number beyond double range",
         QByteArray(text).replace("}", ",\"hotkeyKeyRaw\":1e400,}"),
         {"hotkeyKeyRaw"},
         [](AppSettings&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults_->setData(key, c.stored);
        logs_.clear();

        SettingsManager manager(*defaults_);
        AppSettings expected = stored;
        c.expected(expected);
        EXPECT_EQ(manager.settings(), expected) << manager.settings().encode().toStdString();
        const QStringList errors = logs_.messages("Settings", LogLevel::Error);
        // One line for the refused text plus one for each named field.
        ASSERT_EQ(errors.size(), 1 + c.namedKeys.size()) << logs_.lines().join('\n').toStdString();
        EXPECT_TRUE(errors[0].startsWith(
            "保存された設定の一部を読み込めません。読み込める項目を使用します: JSON"))
            << errors[0].toStdString();
        // The named-field lines follow the first line in the order the case lists them.
        for (qsizetype i = 0; i < c.namedKeys.size(); ++i)
            EXPECT_TRUE(
                errors[i + 1].contains(QLatin1Char('"') + c.namedKeys[i] + QLatin1Char('"')))
                << errors[i + 1].toStdString();
    }
}

// The stored record that had to be repaired is kept aside before the first rewrite replaces it,
// once, as an unreadable file would be; loading alone writes nothing.
TEST_F(SettingsManagerTest, ARepairedRecordIsKeptAsideBeforeTheFirstRewrite) {
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> store;
        QByteArray keptAside;
    };
    // "Siri" is not a speech engine the record accepts, so this field has to be repaired.
    const QByteArray badField = R"({"speechEngine":"Siri","demoMode":true,"userName":"kept"})";
    // keptAside is what the side file must hold; a value stored with setBool is kept as
    // UserDefaults' typed entry, {"type":"bool","value":true}.
    const Case cases[] = {
        {"a bad field", [&](UserDefaults& d) { d.setData(key, badField); }, badField},
        {"not JSON", [](UserDefaults& d) { d.setData(key, "{\"demoMode\":tru"); },
         "{\"demoMode\":tru"},
        {"not a data value", [](UserDefaults& d) { d.setBool(key, true); },
         R"({"type":"bool","value":true})"},
        {"a number beyond double range",
         [](UserDefaults& d) { d.setData(key, R"({"demoMode":true,"hotkeyKeyRaw":1e400})"); },
         R"({"demoMode":true,"hotkeyKeyRaw":1e400})"},
        {"an invalid UTF-8 byte",
         [](UserDefaults& d) { d.setData(key, "{\"demoMode\":true,\"userName\":\"\xff\"}"); },
         "{\"demoMode\":true,\"userName\":\"\xff\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, so side files of earlier cases cannot be counted.
        SetUp();
        c.store(*defaults_);
        const QByteArray before = readFile(path_);
        const QDir folder = QFileInfo(path_).dir();
        // Side files for a repaired record are named after the settings key followed by
        // ".unreadable-".
        const QStringList asidePattern{QStringLiteral("quillory.settings.unreadable-*")};

        SettingsManager manager(*defaults_);
        // Loading must leave the file byte for byte as it was and create no side file.
        EXPECT_EQ(readFile(path_), before) << "loading writes nothing";
        EXPECT_TRUE(folder.entryList(asidePattern, QDir::Files).isEmpty());

        manager.update([](AppSettings& s) { s.playSoundOnStart = false; });
        const QStringList aside = folder.entryList(asidePattern, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        const QByteArray kept = readFile(folder.filePath(aside[0]));
        // Text that is not JSON is compared byte for byte; JSON is compared parsed, so member
        // order and spacing do not matter.
        if (QJsonDocument::fromJson(c.keptAside).isNull())
            EXPECT_EQ(kept, c.keptAside);
        else
            EXPECT_EQ(QJsonDocument::fromJson(kept), QJsonDocument::fromJson(c.keptAside))
                << kept.toStdString();
        // After the rewrite the record holds 28 members, the same count a plain change stores.
        EXPECT_EQ(storedObject().size(), 28);
        EXPECT_FALSE(manager.settings().playSoundOnStart);

        // A second change after the repair must not add a second side file.
        manager.update([](AppSettings& s) { s.playSoundOnCancel = false; });
        EXPECT_EQ(folder.entryList(asidePattern, QDir::Files).size(), 1) << "kept aside once";
    }
}

// A record under a damaged key ("quillory.sttings") cannot be taken for the settings, but it is
// not passed over in silence: an error line names the key, and the defaults file as it was is
// kept aside before the first change rewrites it. Every other entry stays; the entries other
// parts of the program keep are no sign of damage.
TEST_F(SettingsManagerTest, ARecordUnderADamagedKeyIsLoggedAndItsFileKeptAside) {
    // Entries other parts of the program keep in the same file must not be taken as damage: the
    // first load logs nothing.
    const QString onboarding = QStringLiteral("hasSeenReplacementOnboarding");
    defaults_->setBool(onboarding, true);
    defaults_->setBool(QStringLiteral("quillory.updates.automaticChecks"), true);
    {
        SettingsManager manager(*defaults_);
        EXPECT_EQ(manager.settings(), AppSettings::defaults());
        EXPECT_TRUE(logs_.records().empty()) << logs_.lines().join('\n').toStdString();
    }

    AppSettings lost = AppSettings::defaults();
    lost.demoMode = true;
    const QString damagedKey = QStringLiteral("quillory.sttings");
    // The whole record, under a key one letter short of the real one.
    defaults_->setData(damagedKey, lost.encode());
    const QByteArray before = readFile(path_);
    const QDir folder = QFileInfo(path_).dir();
    // Here the whole defaults file is kept aside, so its side file is named after the file, not
    // the key.
    const QStringList asidePattern{QStringLiteral("defaults.json.unreadable-*")};

    SettingsManager manager(*defaults_);
    EXPECT_EQ(manager.settings(), AppSettings::defaults());
    const QStringList errors = logs_.messages("Settings", LogLevel::Error);
    ASSERT_EQ(errors.size(), 1) << logs_.lines().join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(damagedKey)) << errors[0].toStdString();
    EXPECT_EQ(readFile(path_), before) << "loading writes nothing";
    EXPECT_TRUE(folder.entryList(asidePattern, QDir::Files).isEmpty());

    manager.update([](AppSettings& s) { s.playSoundOnStart = false; });
    const QStringList aside = folder.entryList(asidePattern, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The side file is the defaults file exactly as it was before the rewrite.
    EXPECT_EQ(readFile(folder.filePath(aside[0])), before);
    EXPECT_EQ(storedObject().size(), 28);
    EXPECT_TRUE(defaults_->boolValue(onboarding));
    // The entry under the damaged key is left in place, not removed or moved.
    EXPECT_EQ(defaults_->data(damagedKey), lost.encode());

    logs_.clear();
    // Reading the file again finds the rewritten record under the real key, so the damaged key is
    // no longer reported.
    UserDefaults reopened(path_);
    SettingsManager next(reopened);
    EXPECT_FALSE(next.settings().playSoundOnStart);
    EXPECT_TRUE(logs_.records().empty()) << "told until the settings are stored again";
}

// The login-start switch is on by default; taken for a record that cannot tell it, it would put
// the autostart entry back for a user who had turned it off. Whatever leaves it unread, it follows
// the session's entry instead; a record that holds it, or a fresh installation with nothing
// stored, decides as before.
TEST_F(SettingsManagerTest, ALoginStartThatCannotBeReadFollowsTheAutostartEntry) {
    // demoMode marks the record as stored, so its fields other than launchAtLogin are known to be
    // read.
    AppSettings off = AppSettings::defaults();
    off.launchAtLogin = false;
    off.demoMode = true;
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> store;
        // When empty, the expected value is whatever the session's autostart entry says.
        std::optional<bool> kept; // none: follows the entry
    };
    const Case cases[] = {
        {"its key damaged",
         [&](UserDefaults& d) {
             // A byte that is not UTF-8 inside the member name leaves launchAtLogin unreadable
             // while the rest of the record stays readable.
             d.setData(key, off.encode().replace("launchAtLogin", "launch\xffLogin"));
         },
         std::nullopt},
        {"its value of another type",
         [&](UserDefaults& d) {
             d.setData(key, off.encode().replace("\"launchAtLogin\":false",
                                                 "\"launchAtLogin\":\"false\""));
         },
         std::nullopt},
        {"the text cut off before it",
         [&](UserDefaults& d) { d.setData(key, off.encode().left(40)); }, std::nullopt},
        {"nothing readable", [](UserDefaults& d) { d.setData(key, "\xff"); }, std::nullopt},
        {"not a data value", [](UserDefaults& d) { d.setBool(key, false); }, std::nullopt},
        {"the record under a damaged key",
         [&](UserDefaults& d) { d.setData("quillory.sttings", off.encode()); }, std::nullopt},
        {"the user-defaults file cut off",
         [&](UserDefaults& d) {
             // The record is stored, then the defaults file itself is cut 30 bytes past where the
             // key appears and reloaded.
             d.setData(key, off.encode());
             const QByteArray file = readFile(path_);
             // The test requires replace to return no value before it goes on.
             ASSERT_EQ(PrivateFile::replace(path_, file.left(file.indexOf(key.toUtf8()) + 30)),
                       std::nullopt);
             d.reload();
         },
         std::nullopt},
        {"its value null",
         [&](UserDefaults& d) {
             d.setData(key,
                       off.encode().replace("\"launchAtLogin\":false", "\"launchAtLogin\":null"));
         },
         std::nullopt},
        {"its key absent",
         [&](UserDefaults& d) {
             d.setData(key, off.encode().replace("\"launchAtLogin\":false,", ""));
         },
         std::nullopt},
        {"the user-defaults file cut inside the record, ahead of it",
         [&](UserDefaults& d) {
             d.setData(key, off.encode());
             const QByteArray file = readFile(path_);
             // Adding 10 skips the ten characters of "value": " so this offset is the first byte
             // of the stored record; keeping 200 more bytes cuts the record ahead of
             // launchAtLogin.
             const qsizetype value = file.indexOf("\"value\": \"") + 10;
             ASSERT_EQ(PrivateFile::replace(path_, file.left(value + 200)), std::nullopt);
             d.reload();
         },
         std::nullopt},
        // Another entry was written after the record was lost with a damaged file.
        {"no record in user defaults that exist",
         [](UserDefaults& d) {
             // Another entry exists but no record does; reloading rereads the file.
             d.setBool("quillory.updates.automaticChecks", true);
             d.reload();
         },
         std::nullopt},
        {"no user defaults, but a damaged file kept aside",
         [&](UserDefaults& d) {
             // Moves the defaults file aside as a damaged one, so UserDefaults reloads with no
             // file at all.
             ASSERT_TRUE(PrivateFile::keepAside(path_, "garbage", Logger::settings()));
             d.reload();
         },
         std::nullopt},
        {"stored off", [&](UserDefaults& d) { d.setData(key, off.encode()); }, false},
        {"stored off, then cut inside the record behind it",
         [&](UserDefaults& d) {
             d.setData(key, off.encode());
             const QByteArray file = readFile(path_);
             const qsizetype value = file.indexOf("\"value\": \"") + 10;
             // The cut falls 8 bytes short of the next quote, which per the case name lies behind
             // launchAtLogin, so that field is still read.
             const qsizetype encodedLength = file.indexOf('"', value) - value;
             ASSERT_EQ(PrivateFile::replace(path_, file.left(value + encodedLength - 8)),
                       std::nullopt);
             d.reload();
         },
         false},
        {"nothing stored", [](UserDefaults&) {}, true},
    };
    for (const Case& c : cases) {
        // Each case runs once with the autostart entry absent and once with it present.
        for (const bool entry : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (entry ? ", entry present" : ", entry missing"));
            SetUp();
            c.store(*defaults_);
            logs_.clear();

            // The second argument reports whether the session's autostart entry exists.
            SettingsManager manager(*defaults_, [entry] { return entry; });
            EXPECT_EQ(manager.settings().launchAtLogin, c.kept.value_or(entry));
            // launchAtLoginFromSession is true exactly in the cases where the value was taken from
            // the entry.
            EXPECT_EQ(manager.launchAtLoginFromSession(), !c.kept);
            const QStringList told = logs_.messages("Settings", LogLevel::Info);
            // Following the entry is told with one Info line; a decided value logs nothing.
            EXPECT_EQ(told.size(), c.kept ? 0 : 1) << told.join('\n').toStdString();
        }
    }
}

// A change that cannot be stored is told once per run of failures, with the reason; the change
// stays in use meanwhile.
TEST_F(SettingsManagerTest, ASaveThatFailsIsReportedOnce) {
    SettingsManager manager(*defaults_);
    // The signal carries the failure reason as its first argument.
    QSignalSpy failed(&manager, &SettingsManager::saveFailed);
    const auto fullDisk = [](const QString& path) {
        return std::make_unique<test::FullDevice>(path);
    };
    // Every file device PrivateFile opens now fails as a full disk, so each save fails.
    PrivateFile::setDeviceFactoryForTesting(fullDisk);
    manager.update([](AppSettings& s) { s.demoMode = true; });
    // A second failure in the same run raises no second signal, and both changes stay in the
    // in-memory record.
    manager.update([](AppSettings& s) { s.showInTaskbar = false; });
    EXPECT_TRUE(manager.settings().demoMode);
    EXPECT_FALSE(manager.settings().showInTaskbar);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed[0][0].toString().contains("No space left on device"))
        << failed[0][0].toString().toStdString();

    // An empty factory brings back ordinary devices; the next save succeeds and raises no signal.
    PrivateFile::setDeviceFactoryForTesting({});
    manager.update([](AppSettings& s) { s.demoMode = false; });
    EXPECT_EQ(failed.count(), 1);
    // The showInTaskbar change made during the failures reaches the file, stored under the member
    // "showInDock".
    EXPECT_EQ(storedObject().value("showInDock"), QJsonValue(false));

    // A later failure starts a new run: told again.
    PrivateFile::setDeviceFactoryForTesting(fullDisk);
    manager.update([](AppSettings& s) { s.demoMode = true; });
    // Reset before the assertion so later tests do not inherit the failing device.
    PrivateFile::setDeviceFactoryForTesting({});
    EXPECT_EQ(failed.count(), 2);
}

TEST_F(SettingsManagerTest, LegacyLanguageIsReadAndReplacedOnTheNextChange) {
    // An old record with a "language" member and no "languageCode".
    const QByteArray legacy = R"({"language":"en"})";
    defaults_->setData(key, legacy);
    SettingsManager manager(*defaults_);
    EXPECT_EQ(manager.settings().languageCode, "en");
    EXPECT_EQ(defaults_->data(key), legacy) << "loading writes nothing back";
    EXPECT_TRUE(logs_.records().empty());

    // The first change rewrites the record with "languageCode" and without the old member.
    manager.update([](AppSettings& s) { s.demoMode = true; });
    const QJsonObject stored = storedObject();
    EXPECT_EQ(stored.value("languageCode"), QJsonValue("en"));
    EXPECT_FALSE(stored.contains("language"));
    EXPECT_EQ(stored.value("demoMode"), QJsonValue(true));
}

TEST_F(SettingsManagerTest, ChangingOneFieldStoresTheWholeRecordAndNotifiesOnce) {
    SettingsManager manager(*defaults_);
    EXPECT_EQ(manager.settings(), AppSettings::defaults());
    QSignalSpy changed(&manager, &SettingsManager::settingsChanged);
    std::vector<AppSettings> delivered;
    QObject::connect(&manager, &SettingsManager::settingsAboutToChange,
                     [&](const AppSettings& s) { delivered.push_back(s); });

    // One update delivers the new record once to settingsAboutToChange and emits settingsChanged
    // once.
    manager.update([](AppSettings& s) { s.saveHistory = false; });
    AppSettings expected = AppSettings::defaults();
    expected.saveHistory = false;
    EXPECT_EQ(delivered, std::vector<AppSettings>{expected});
    EXPECT_EQ(changed.count(), 1);
    const QJsonObject stored = storedObject();
    // The whole record is stored, not only the changed field: all 28 members.
    EXPECT_EQ(stored.size(), 28);
    EXPECT_EQ(stored.value("saveHistory"), QJsonValue(false));
}

TEST_F(SettingsManagerTest, AssigningAnEqualRecordStillNotifiesAndStores) {
    SettingsManager manager(*defaults_);
    int notified = 0;
    QObject::connect(&manager, &SettingsManager::settingsAboutToChange, [&] { ++notified; });
    QSignalSpy changed(&manager, &SettingsManager::settingsChanged);
    // No equality check short-circuits setSettings: an identical record still notifies and is
    // written.
    manager.setSettings(AppSettings::defaults());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults_->data(key), AppSettings::defaults().encode());

    // Stored again even though nothing changed: a stale stored value is overwritten.
    defaults_->setData(key, "stale");
    manager.setSettings(manager.settings());
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(defaults_->data(key), AppSettings::defaults().encode());
}

TEST_F(SettingsManagerTest, SubscribersSeeTheNewValueBeforeItIsStoredOrSaved) {
    SettingsManager manager(*defaults_);
    bool called = false;
    QObject::connect(
        &manager, &SettingsManager::settingsAboutToChange, [&](const AppSettings& handed) {
            // Only the record with demoMode on, the one from the update below, is checked here.
            if (!handed.demoMode)
                return; // only the change below is looked at
            called = true;
            // While settingsAboutToChange runs, settings() still returns the old record and
            // nothing is stored.
            EXPECT_FALSE(manager.settings().demoMode) << "the property still reads the old record";
            EXPECT_FALSE(defaults_->contains(key)) << "nothing saved yet";
        });
    // settingsChanged comes last: views read the stored, saved record.
    QObject::connect(&manager, &SettingsManager::settingsChanged, [&] {
        EXPECT_TRUE(manager.settings().demoMode);
        EXPECT_TRUE(defaults_->contains(key));
        // settingsMap reflects the new record by the time settingsChanged runs.
        EXPECT_TRUE(manager.settingsMap().value("demoMode").toBool());
    });
    manager.update([](AppSettings& s) { s.demoMode = true; });
    EXPECT_TRUE(called);
    EXPECT_TRUE(manager.settings().demoMode);
}

TEST_F(SettingsManagerTest, ChangesPersistAcrossInstances) {
    {
        // The manager is destroyed at the end of this scope, before the file is read again.
        SettingsManager manager(*defaults_);
        manager.update([](AppSettings& s) {
            s.speechEngine = SpeechRecognitionEngine::Whisper;
            s.hotkeyTapCount = 2;
        });
    }
    // A new UserDefaults over the same path reads the changes back from disk.
    UserDefaults reopened(path_);
    SettingsManager manager(reopened);
    EXPECT_EQ(manager.settings().speechEngine, SpeechRecognitionEngine::Whisper);
    EXPECT_EQ(manager.settings().hotkeyTapCount, 2);
}

} // namespace
} // namespace quillory
