// The shortcuts and sound pages built headless against a real settings manager on a temporary
// folder: what each control writes and how often the record is saved, the reset alert, the
// desktop block, the refused-shortcut warning and the sound page's level block.
#include "common/UserDefaults.h"
#include "models/SettingsManager.h"
#include "support/FakeAccessibilityPermissionPort.h"
#include "support/FakeMicrophonePort.h"
#include "support/FakePermissionAuthority.h"
#include "support/FakeShortcutRegistrationPort.h"
#include "support/TestEnvironment.h"
#include "views/ControlTestSupport.h"
#include "views/SettingsPageServices.h"
#include "views/SoundSettingsPageViewModel.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quillory;

namespace {

// Fixture shared by the page tests. Each test gets a new UserDefaults file with a SettingsManager
// over it, and page services wired to the fake microphone and shortcut-registration ports. The
// accessibility port is attached only by the test that needs it.
class ShortcutSoundPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake authority is installed before anything that could consult it is built. TearDown
        // clears it again, so no later test holds a pointer to this fixture's member.
        PermissionAuthority::setSystem(&authority);
        // The record is written to defaults.json inside a folder made by the test environment. The
        // tests that compare saves read this same file back.
        defaults = std::make_unique<UserDefaults>(
            test::TestEnvironment::makeFolder(QStringLiteral("pages")) + "/defaults.json");
        // Defaults, settings and services must be made in this order, because each is constructed
        // from a reference to the one before it.
        settings = std::make_unique<SettingsManager>(*defaults);
        services = std::make_unique<SettingsPageServices>(*settings);
        // The ports are handed over as raw pointers. The shared_ptr members below keep the fakes
        // alive for the whole fixture.
        services->setMicrophonePort(microphone.get());
        services->setShortcutRegistrationPort(registration.get());
    }
    void TearDown() override { PermissionAuthority::setSystem(nullptr); }

    // The page type name is wrapped in a small QML body, for example "SoundSettingsPage {
    // objectName: "page" width: 760; height: 1400 }". The body is built with settingsManager and
    // services passed in by name. The result is returned so each test can ASSERT that the page
    // loaded.
    bool build(const char* page) {
        const QByteArray body = QByteArray(page) + R"( {
    objectName: "page"
    width: 760; height: 1400
})";
        return host.build(
            body,
            {{QStringLiteral("settingsManager"), QVariant::fromValue<QObject*>(settings.get())},
             {QStringLiteral("services"), QVariant::fromValue<QObject*>(services.get())}});
    }
    QQuickItem* item(const char* name) const { return host.item(name); }
    // Returns false both when no item has that name and when it is hidden. This lets tests wait
    // for an item to appear or go away with one check.
    bool visible(const char* name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }

    test::FakePermissionAuthority authority;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsManager> settings;
    std::shared_ptr<test::FakeMicrophonePort> microphone =
        std::make_shared<test::FakeMicrophonePort>();
    std::shared_ptr<test::FakeShortcutRegistrationPort> registration =
        std::make_shared<test::FakeShortcutRegistrationPort>();
    std::shared_ptr<test::FakeAccessibilityPermissionPort> accessibility =
        std::make_shared<test::FakeAccessibilityPermissionPort>();
    std::unique_ptr<SettingsPageServices> services;
    // The host is declared last, so it is destroyed first. That takes down the built page before
    // the services and settings it was handed.
    test::ControlHost host{QSize(800, 1400)};
};

// On a fresh record, each shortcut row shows the stored default in PC key names, and no refused
// note is visible.
TEST_F(ShortcutSoundPagesTest, ShortcutRowsShowTheRecordInPcNames) {
    ASSERT_TRUE(build("ShortcutsSettingsPage"));
    // Pairs each row's objectName with the label its button must show.
    const struct {
        const char* control;
        const char* text;
    } rows[] = {{"shortcutControl_hotkey", "Ctrl + Alt + Space"},
                {"shortcutControl_handsFreeHotkey", "Ctrl + Super + Space"},
                {"shortcutControl_lastTranscriptionHotkey", "Ctrl + Super + V"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        QQuickItem* control = item(row.control);
        ASSERT_TRUE(control);
        EXPECT_EQ(test::findNamed(control, QStringLiteral("shortcutButtonText"))
                      ->property("text")
                      .toString(),
                  QString::fromUtf8(row.text));
        EXPECT_FALSE(
            test::findNamed(control, QStringLiteral("refusedNote"))->property("visible").toBool());
    }
    // The cancel row always shows Escape as a fixed key cap, not a stored field.
    EXPECT_EQ(test::findNamed(item("cancelShortcutRow"), QStringLiteral("escapeKeyCap"))
                  ->property("text")
                  .toString(),
              QStringLiteral("Escape"));

    // A refused shortcut carries the orange note saying why; the others do not.
    registration->setRefused(
        {{QStringLiteral("hotkey"), ShortcutFault::HeldByAnotherProgram},
         {QStringLiteral("lastTranscriptionHotkey"), ShortcutFault::KeyNotInLayout}});
    // Returns the note's text when the note is visible and an empty string otherwise. A row with
    // no refusal therefore compares equal to QString().
    const auto note = [&](const char* control) {
        QObject* found = test::findNamed(item(control), QStringLiteral("refusedNote"));
        return found->property("visible").toBool()
                   ? test::findNamed(found, QStringLiteral("refusedText"))
                         ->property("text")
                         .toString()
                   : QString();
    };
    EXPECT_EQ(note("shortcutControl_hotkey"),
              QStringLiteral(
                  "他のアプリが使用中のため登録できません。別のショートカットを設定してください"));
    EXPECT_EQ(note("shortcutControl_lastTranscriptionHotkey"),
              QStringLiteral("このキーは現在のキーボード配列にないため登録できません。"
                             "別のショートカットを設定してください"));
    // handsFreeHotkey is not in the refused map, so its note stays hidden.
    EXPECT_EQ(note("shortcutControl_handsFreeHotkey"), QString());
}

TEST_F(ShortcutSoundPagesTest, MoreMenuDeletesAndRestoresOneShortcut) {
    ASSERT_TRUE(build("ShortcutsSettingsPage"));
    QQuickItem* control = item("shortcutControl_handsFreeHotkey");
    ASSERT_TRUE(control);
    const auto buttonText = [&] {
        return test::findNamed(control, QStringLiteral("shortcutButtonText"))
            ->property("text")
            .toString();
    };
    const auto buttonSymbol = [&] {
        return test::findNamed(control, QStringLiteral("shortcutButtonSymbol"))
            ->property("name")
            .toString();
    };
    // Opens the row's more menu and waits up to 2000 ms for the named entry to be visible with a
    // non-zero width, meaning it has been laid out. Only then is the entry clicked. If the entry
    // never appears, the EXPECT fails and nothing is clicked.
    const auto choose = [&](const char* menuItem) {
        host.click(
            qobject_cast<QQuickItem*>(test::findNamed(control, QStringLiteral("moreButton"))));
        QQuickItem* entry = nullptr;
        // The menu's items live in the window's overlay, below the menu.
        QObject* menu = test::findNamed(control, QStringLiteral("moreMenu"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                entry =
                    qobject_cast<QQuickItem*>(test::findNamed(menu, QString::fromLatin1(menuItem)));
                return entry && entry->isVisible() && entry->width() > 0;
            },
            2000));
        if (entry)
            host.click(entry);
    };
    // The spy is created after the page is built, so only the menu actions are counted.
    QSignalSpy saves(settings.get(), &SettingsManager::settingsChanged);

    choose("clearItem");
    // Clearing one shortcut emits three settingsChanged signals and zeroes both its key and
    // modifier fields. The button then shows the empty text with the plus symbol.
    EXPECT_EQ(saves.count(), 3);
    EXPECT_EQ(buttonText(), QStringLiteral("設定されていません"));
    EXPECT_EQ(buttonSymbol(), QStringLiteral("plus"));
    EXPECT_EQ(settings->settings().handsFreeHotkeyKeyRaw, 0u);
    EXPECT_EQ(settings->settings().handsFreeHotkeyModifiersRaw, 0u);

    choose("resetItem");
    // Reset adds four more signals on top of the earlier three, seven in all. It brings back the
    // default label and the pencil symbol.
    EXPECT_EQ(saves.count(), 3 + 4);
    EXPECT_EQ(buttonText(), QStringLiteral("Ctrl + Super + Space"));
    EXPECT_EQ(buttonSymbol(), QStringLiteral("pencil"));
}

TEST_F(ShortcutSoundPagesTest, ResetAlertCancelChangesNothingAndResetSavesNineTimes) {
    // The record is moved off its defaults before the page is built. The non-shortcut field
    // playSoundOnStart is changed too, to show that reset leaves it alone.
    settings->update([](AppSettings& s) {
        s.hotkeyKeyRaw = 0;
        s.hotkeyModifiersRaw = 0;
        s.handsFreeHotkeyTapCount = 3;
        s.playSoundOnStart = false;
    });
    ASSERT_TRUE(build("ShortcutsSettingsPage"));
    QSignalSpy saves(settings.get(), &SettingsManager::settingsChanged);

    host.click(item("resetButton"));
    // The alert appears asynchronously, so its buttons are waited for rather than checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible("alertCancel"); }, 2000));
    host.click(item("alertCancel"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !visible("alertCancel"); }, 2000));
    // Cancelling the alert must not write anything.
    EXPECT_EQ(saves.count(), 0);

    host.click(item("resetButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return visible("alertDestructive"); }, 2000));
    host.click(item("alertDestructive"));
    // Confirming the reset emits nine settingsChanged signals. The tap count returns to 1 and the
    // key fields return to the defaults.
    EXPECT_EQ(saves.count(), 9);
    const AppSettings& s = settings->settings();
    const AppSettings& d = AppSettings::defaults();
    EXPECT_EQ(s.hotkeyKeyRaw, d.hotkeyKeyRaw);
    EXPECT_EQ(s.hotkeyModifiersRaw, d.hotkeyModifiersRaw);
    EXPECT_EQ(s.handsFreeHotkeyTapCount, 1);
    EXPECT_FALSE(s.playSoundOnStart); // not a shortcut field
    EXPECT_EQ(test::findNamed(item("shortcutControl_hotkey"), QStringLiteral("shortcutButtonText"))
                  ->property("text")
                  .toString(),
              QStringLiteral("Ctrl + Alt + Space"));
}

// The desktop's answer needs a connection to the display: building the page asks for it without
// waiting (never through the permission authority on this thread) and shows it when it comes.
TEST_F(ShortcutSoundPagesTest, DesktopBlockOnlyWhenKeysCannotBeSynthesised) {
    // Only this test attaches the accessibility port, so the other page tests build without it.
    services->setAccessibilityPermissionPort(accessibility.get());
    const auto status = [&] {
        return item("accessibilityStatusText")->property("text").toString();
    };
    // The page is built twice, once with the permission granted and once without it. Each build
    // shows the checking text until the fake's answer() is called.
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "granted" : "missing");
        accessibility->granted = granted;
        ASSERT_TRUE(build("ShortcutsSettingsPage"));
        EXPECT_EQ(status(), QStringLiteral("確認中..."));
        EXPECT_FALSE(visible("accessibilitySteps"));
        // The page must not reflect the permission until the fake answers. After that, the steps
        // show only when the permission is missing, and the granted text shows only when it is
        // granted.
        EXPECT_EQ(accessibility->answer(), 1);
        EXPECT_EQ(visible("accessibilitySteps"), !granted);
        EXPECT_EQ(status() == QStringLiteral("アクセシビリティ権限が許可されています"), granted);
    }
    // The authority's accessibility read counter stays zero across both builds, which shows the
    // page never went through PermissionAuthority.
    EXPECT_EQ(authority.accessibilityReads.load(), 0);
}

TEST_F(ShortcutSoundPagesTest, SoundSwitchesWriteOnlyTheirField) {
    ASSERT_TRUE(build("SoundSettingsPage"));
    // Each row's name is paired with a pointer to the bool field its switch controls. This lets
    // one loop check all four rows.
    const struct {
        const char* row;
        bool AppSettings::*field;
    } rows[] = {{"startSoundRow", &AppSettings::playSoundOnStart},
                {"completeSoundRow", &AppSettings::playSoundOnComplete},
                {"cancelSoundRow", &AppSettings::playSoundOnCancel},
                {"muteRow", &AppSettings::muteBackgroundAudio}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const AppSettings before = settings->settings();
        QSignalSpy saves(settings.get(), &SettingsManager::settingsChanged);
        auto* toggle =
            qobject_cast<QQuickItem*>(test::findNamed(item(row.row), QStringLiteral("switch")));
        ASSERT_TRUE(toggle);
        // One click must emit exactly one settingsChanged and flip only this field. The whole
        // AppSettings is compared, so a stray change to any other field fails the test.
        host.click(toggle);
        EXPECT_EQ(saves.count(), 1);
        AppSettings expected = before;
        expected.*row.field = !(before.*row.field);
        EXPECT_EQ(settings->settings(), expected);
        // A second UserDefaults over the same path reads what reached the file, not what the live
        // instance holds in memory.
        UserDefaults stored(defaults->filePath());
        EXPECT_TRUE(stored.contains(QString::fromLatin1(SettingsManager::settingsKey)));
    }
}

TEST_F(ShortcutSoundPagesTest, SoundPageLevelBlockFollowsTheTestAndTheDeviceChoiceIsWritten) {
    // Two devices are offered, the first marked with true, so the microphone row has a choice to
    // write.
    microphone->setDevices(std::vector<AudioInputDevice>{
        {QStringLiteral("default"), QStringLiteral("内蔵マイク"), true},
        {QStringLiteral("usb"), QStringLiteral("USB"), false}});
    ASSERT_TRUE(build("SoundSettingsPage"));
    // The level block is hidden and the hint shown until a microphone test is running.
    EXPECT_FALSE(visible("levelBlock"));
    EXPECT_TRUE(visible("microphoneHint"));
    microphone->setTesting(true);
    EXPECT_TRUE(visible("levelBlock"));
    microphone->setLevel(0.6f);
    // The float 0.6f is not exactly 0.6 once widened to double. The 1e-6 tolerance covers that
    // rounding.
    EXPECT_NEAR(item("levelIndicator")->property("level").toDouble(), 0.6, 1e-6);
    microphone->setTesting(false);
    EXPECT_FALSE(visible("levelBlock"));

    QSignalSpy saves(settings.get(), &SettingsManager::settingsChanged);
    // The row's selectedDeviceIdEdited is invoked directly, standing in for a pick from its list.
    // This must save once, store "usb", and move the row's own selection.
    QMetaObject::invokeMethod(item("microphoneRow"), "selectedDeviceIdEdited",
                              Q_ARG(QString, QStringLiteral("usb")));
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(settings->settings().microphoneId, QStringLiteral("usb"));
    EXPECT_EQ(item("microphoneRow")->property("selectedDeviceId").toString(),
              QStringLiteral("usb"));
}

// The sound page's view model reads each field from the live record and writes only its own.
TEST_F(ShortcutSoundPagesTest, SoundViewModelReadsAndWritesItsTypedFields) {
    // The view model is driven without QML, through pointers to its setters and getters.
    SoundSettingsPageViewModel model;
    model.setServices(services.get());
    QSignalSpy notified(&model, &SoundSettingsPageViewModel::settingsChanged);
    const struct {
        const char* name;
        void (SoundSettingsPageViewModel::*write)(bool);
        bool (SoundSettingsPageViewModel::*read)() const;
        bool AppSettings::*field;
    } rows[] = {
        {"start", &SoundSettingsPageViewModel::setPlaySoundOnStart,
         &SoundSettingsPageViewModel::playSoundOnStart, &AppSettings::playSoundOnStart},
        {"complete", &SoundSettingsPageViewModel::setPlaySoundOnComplete,
         &SoundSettingsPageViewModel::playSoundOnComplete, &AppSettings::playSoundOnComplete},
        {"cancel", &SoundSettingsPageViewModel::setPlaySoundOnCancel,
         &SoundSettingsPageViewModel::playSoundOnCancel, &AppSettings::playSoundOnCancel},
        {"mute", &SoundSettingsPageViewModel::setMuteBackgroundAudio,
         &SoundSettingsPageViewModel::muteBackgroundAudio, &AppSettings::muteBackgroundAudio},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool value : {false, false, true}) { // an unchanged value is written and saved too
            const AppSettings before = settings->settings();
            // The spy and the before snapshot are taken per write, so each write is checked on its
            // own: one save, and only this field changed.
            QSignalSpy saves(settings.get(), &SettingsManager::settingsChanged);
            (model.*row.write)(value);
            EXPECT_EQ(saves.count(), 1);
            AppSettings expected = before;
            expected.*row.field = value;
            EXPECT_EQ(settings->settings(), expected);
            EXPECT_EQ((model.*row.read)(), value);
        }
    }
    // The microphone setter writes straight through to the manager, and the getter reads the new
    // value back.
    model.setMicrophoneId(QStringLiteral("alsa_input.usb"));
    EXPECT_EQ(settings->settings().microphoneId, QStringLiteral("alsa_input.usb"));
    EXPECT_EQ(model.microphoneId(), QStringLiteral("alsa_input.usb"));
    // A change made elsewhere (the tray menu) is announced.
    const int before = notified.count();
    // The count is taken relative to before, because the earlier writes also notified the model.
    settings->update([](AppSettings& s) { s.microphoneId = QStringLiteral("default"); });
    EXPECT_EQ(notified.count(), before + 1);
    EXPECT_EQ(model.microphoneId(), QStringLiteral("default"));

    // Without services it shows the defaults and writes nothing.
    SoundSettingsPageViewModel detached;
    // With no services set, the model reads AppSettings::defaults().
    EXPECT_EQ(detached.microphoneId(), AppSettings::defaults().microphoneId);
    detached.setPlaySoundOnStart(false);
    // The loop's last write to playSoundOnStart was true. Its staying true shows the detached
    // model wrote nothing to the manager.
    EXPECT_TRUE(settings->settings().playSoundOnStart);
}

// A microphone test that could not start says why under the microphone row.
TEST_F(ShortcutSoundPagesTest, SoundPageShowsWhyATestCouldNotStart) {
    ASSERT_TRUE(build("SoundSettingsPage"));
    EXPECT_FALSE(visible("microphoneTestFailure"));
    const QString reason =
        QStringLiteral("オーディオ入力を開始できません: 入力デバイスがありません");
    // A non-empty failure reason shows the note under the microphone row with that exact text. An
    // empty string hides the note again.
    microphone->setFailure(reason);
    ASSERT_TRUE(visible("microphoneTestFailure"));
    EXPECT_EQ(test::findNamed(item("microphoneTestFailure"), QStringLiteral("noteText"))
                  ->property("text")
                  .toString(),
              reason);
    microphone->setFailure(QString());
    EXPECT_FALSE(visible("microphoneTestFailure"));
}

} // namespace
