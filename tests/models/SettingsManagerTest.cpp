#include "models/SettingsManager.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace quillory {
namespace {

const QString key = QStringLiteral("quillory.settings");

// A manager over its own user-defaults file in a fresh folder.
class SettingsManagerTest : public testing::Test {
protected:
    void SetUp() override {
        path_ = test::TestEnvironment::makeFolder("settings") + "/defaults.json";
        defaults_ = std::make_unique<UserDefaults>(path_);
    }

    QJsonObject storedObject() const {
        const auto data = defaults_->data(key);
        return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
    }

    QString path_;
    std::unique_ptr<UserDefaults> defaults_;
    test::LogCapture logs_;
};

TEST_F(SettingsManagerTest, NothingStoredStartsWithDefaultsAndStoresNothing) {
    SettingsManager manager(*defaults_);
    EXPECT_EQ(manager.settings(), AppSettings::defaults());
    EXPECT_FALSE(defaults_->contains(key));
    EXPECT_FALSE(QFile::exists(path_));
    EXPECT_TRUE(logs_.records().empty());
}

TEST_F(SettingsManagerTest, UndecodableStoredValueFallsBackToDefaultsWithOneErrorLine) {
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> store;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"unknown engine",
         [](UserDefaults& d) { d.setData(key, R"({"speechEngine":"Siri","demoMode":true})"); },
         "speechEngine"},
        {"not JSON", [](UserDefaults& d) { d.setData(key, "not json"); }, "JSON"},
        {"not a data value", [](UserDefaults& d) { d.setBool(key, true); }, "データ値"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults_->remove(key);
        c.store(*defaults_);
        logs_.clear();

        SettingsManager manager(*defaults_);
        EXPECT_EQ(manager.settings(), AppSettings::defaults());
        const QStringList errors = logs_.messages("Settings", LogLevel::Error);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(
            errors[0].startsWith("保存された設定を読み込めませんでした。既定値を使用します: "));
        EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.reasonPart)));
        EXPECT_EQ(logs_.records().size(), 1u);
    }
}

TEST_F(SettingsManagerTest, UndecodableRecordStaysUntilTheNextChangeStoresAFullRecord) {
    const QByteArray bad = R"({"speechEngine":"Siri","demoMode":true,"userName":"kept?"})";
    defaults_->setData(key, bad);
    SettingsManager manager(*defaults_);
    EXPECT_EQ(defaults_->data(key), bad);

    manager.update([](AppSettings& s) { s.playSoundOnStart = false; });
    AppSettings expected = AppSettings::defaults();
    expected.playSoundOnStart = false;
    EXPECT_EQ(AppSettings::decode(*defaults_->data(key)), expected);
    EXPECT_EQ(storedObject().size(), 28);
}

TEST_F(SettingsManagerTest, LegacyLanguageIsReadAndReplacedOnTheNextChange) {
    const QByteArray legacy = R"({"language":"en"})";
    defaults_->setData(key, legacy);
    SettingsManager manager(*defaults_);
    EXPECT_EQ(manager.settings().languageCode, "en");
    EXPECT_EQ(defaults_->data(key), legacy) << "loading writes nothing back";
    EXPECT_TRUE(logs_.records().empty());

    manager.update([](AppSettings& s) { s.demoMode = true; });
    const QJsonObject stored = storedObject();
    EXPECT_EQ(stored.value("languageCode"), QJsonValue("en"));
    EXPECT_FALSE(stored.contains("language"));
    EXPECT_EQ(stored.value("demoMode"), QJsonValue(true));
}

TEST_F(SettingsManagerTest, ChangingOneFieldStoresTheWholeRecordAndNotifiesOnce) {
    SettingsManager manager(*defaults_);
    QSignalSpy changed(&manager, &SettingsManager::settingsChanged);
    std::vector<AppSettings> delivered;
    auto subscription = manager.subscribe([&](const AppSettings& s) { delivered.push_back(s); });
    ASSERT_EQ(delivered.size(), 1u) << "called once on subscribing";
    EXPECT_EQ(delivered[0], AppSettings::defaults());

    manager.update([](AppSettings& s) { s.saveHistory = false; });
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_FALSE(delivered[1].saveHistory);
    EXPECT_EQ(changed.count(), 1);
    const QJsonObject stored = storedObject();
    EXPECT_EQ(stored.size(), 28);
    EXPECT_EQ(stored.value("saveHistory"), QJsonValue(false));
}

TEST_F(SettingsManagerTest, AssigningAnEqualRecordStillNotifiesAndStores) {
    SettingsManager manager(*defaults_);
    int notified = 0;
    auto subscription = manager.subscribe([&](const AppSettings&) { ++notified; });
    manager.setSettings(AppSettings::defaults());
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(defaults_->data(key), AppSettings::defaults().encode());

    // Stored again even though nothing changed: a stale stored value is overwritten.
    defaults_->setData(key, "stale");
    manager.setSettings(manager.settings());
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(defaults_->data(key), AppSettings::defaults().encode());
}

TEST_F(SettingsManagerTest, SubscribersSeeTheNewValueBeforeItIsStoredOrSaved) {
    SettingsManager manager(*defaults_);
    bool called = false;
    auto subscription = manager.subscribe([&](const AppSettings& handed) {
        if (!handed.demoMode)
            return; // the call on subscribing
        called = true;
        EXPECT_FALSE(manager.settings().demoMode) << "the property still reads the old record";
        EXPECT_FALSE(defaults_->contains(key)) << "nothing saved yet";
    });
    // The Qt signal comes last: views read the stored, saved record.
    QObject::connect(&manager, &SettingsManager::settingsChanged, [&] {
        EXPECT_TRUE(manager.settings().demoMode);
        EXPECT_TRUE(defaults_->contains(key));
        EXPECT_TRUE(manager.settingsMap().value("demoMode").toBool());
    });
    manager.update([](AppSettings& s) { s.demoMode = true; });
    EXPECT_TRUE(called);
    EXPECT_TRUE(manager.settings().demoMode);
}

TEST_F(SettingsManagerTest, ChangesPersistAcrossInstances) {
    {
        SettingsManager manager(*defaults_);
        manager.update([](AppSettings& s) {
            s.speechEngine = SpeechRecognitionEngine::Whisper;
            s.hotkeyTapCount = 2;
        });
    }
    UserDefaults reopened(path_);
    SettingsManager manager(reopened);
    EXPECT_EQ(manager.settings().speechEngine, SpeechRecognitionEngine::Whisper);
    EXPECT_EQ(manager.settings().hotkeyTapCount, 2);
}

} // namespace
} // namespace quillory
