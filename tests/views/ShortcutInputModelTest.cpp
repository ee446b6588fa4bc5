/*
 * Checks the shortcut display and description texts and the model behind one shortcut row of the
 * settings page: showing the stored key, modifier and tap-count triple, capturing a new one,
 * cancelling, timing out, clearing and resetting. The fixture wires a settings manager over a JSON
 * file in a fresh folder, a capture manager driven by a virtual scheduler and fake key and hotkey
 * providers, and an observer that counts shortcut-settings notifications. Key presses enter
 * through the fake monitor, time moves only when a test advances the scheduler, and stored()
 * rereads the file to prove a write reached disk.
 */
#include "views/ShortcutInputModel.h"

#include "common/NotificationCenter.h"
#include "models/ModifierFlags.h"
#include "models/SettingsManager.h"
#include "models/ShortcutText.h"
#include "support/FakeGlobalHotkeyProvider.h"
#include "support/FakeKeyEventMonitorProvider.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "views/ShortcutCaptureManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace quillory {
namespace {

using Flags = ModifierFlags;

// Each row pairs a key code, modifier mask and tap count with its text. Modifiers print as Ctrl,
// Alt, Shift, Super, Fn, whatever order the mask was built in. Taps above one add a ×N suffix. Key
// 0 with no modifiers reads as not set at any tap count, while key 0 with Ctrl prints as A.
TEST(ShortcutText, DisplayStringsUseThePcModifierNames) {
    struct Case {
        std::uint32_t key;
        std::uint64_t mods;
        std::int64_t taps;
        const char* text;
    };
    const Case cases[] = {
        {49, Flags::option, 1, "Alt + Space"},
        {49, Flags::control, 1, "Ctrl + Space"},
        {9, Flags::control | Flags::command, 1, "Ctrl + Super + V"},
        {49, Flags::option, 2, "Alt + Space ×2"},
        {100, Flags::shift | Flags::command | Flags::function, 1, "Shift + Super + Fn + ?"},
        {49, Flags::shift | Flags::control | Flags::option | Flags::command, 3,
         "Ctrl + Alt + Shift + Super + Space ×3"},
        {53, 0, 1, "Esc"},
        {54, Flags::control, 1, "Ctrl + ?"},
        {10, Flags::control, 1, "Ctrl + ?"},
        {36, 0, 1, "Return"},
        {0, Flags::control, 1, "Ctrl + A"},
        {0, 0, 1, "設定されていません"},
        {0, 0, 2, "設定されていません"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortcutText::display(c.key, c.mods, c.taps), QString::fromUtf8(c.text))
            << c.text;
}

// One tap returns the base text unchanged, two and three append a bracketed double- or triple-tap
// note, and an empty base stays empty whatever the tap count.
TEST(ShortcutText, DescriptionNamesTheTapCount) {
    const QString base = QStringLiteral("押している間、録音を行う");
    EXPECT_EQ(ShortcutText::description(base, 1), base);
    EXPECT_EQ(ShortcutText::description(base, 2),
              QStringLiteral("押している間、録音を行う（ダブルタップで発動）"));
    EXPECT_EQ(ShortcutText::description(base, 3),
              QStringLiteral("押している間、録音を行う（トリプルタップで発動）"));
    EXPECT_EQ(ShortcutText::description(QString(), 2), QString());
}

// The control's model over a real settings manager on a temporary folder, a capture on the
// virtual clock and the default notification centre.
class ShortcutInputModelTest : public testing::Test {
protected:
    // The observer's subscription is held in notifications_, so notified_ counts every post of the
    // shortcut-settings notification for the whole test.
    ShortcutInputModelTest() {
        path_ = test::TestEnvironment::makeFolder("shortcut-input") + "/defaults.json";
        defaults_ = std::make_unique<UserDefaults>(path_);
        settings_ = std::make_unique<SettingsManager>(*defaults_);
        capture_ = std::make_unique<ShortcutCaptureManager>(scheduler_, keys_, hotkeys_);
        notifications_ = NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(NotificationCenter::shortcutSettingsDidChange),
            [this] { ++notified_; });
    }

    // Every model shares the fixture's capture and settings managers, so two models built here
    // compete for one capture. The base description is the text dynamicDescription extends with a
    // tap note.
    std::unique_ptr<ShortcutInputModel> makeModel(const QString& field, const QString& title) {
        auto model = std::make_unique<ShortcutInputModel>(*capture_);
        model->setSettingsManager(settings_.get());
        model->setField(field);
        model->setTitle(title);
        model->setBaseDescription(QStringLiteral("押している間、録音を行う"));
        return model;
    }
    void press(std::uint32_t keyCode, std::uint64_t modifiers) {
        KeyDownEvent event;
        event.keyCode = keyCode;
        event.modifiers = modifiers;
        keys_.sendLocal(event);
    }
    // A second UserDefaults on the same path reads what reached the file rather than the manager's
    // in-memory record. With no settings entry the object is empty, and toInt on a missing value
    // gives 0.
    QJsonObject stored() const {
        UserDefaults fresh(path_);
        const auto data = fresh.data(QString::fromLatin1(SettingsManager::settingsKey));
        return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
    }

    // Declaration order sets teardown: members are destroyed in reverse, so the subscription goes
    // first and the capture manager goes before the scheduler and fakes it was built on.
    test::VirtualScheduler scheduler_;
    test::FakeKeyEventMonitorProvider keys_;
    test::FakeGlobalHotkeyProvider hotkeys_;
    test::LogCapture logs_;
    QString path_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<SettingsManager> settings_;
    std::unique_ptr<ShortcutCaptureManager> capture_;
    Subscription notifications_;
    int notified_ = 0;
};

// The default record shows Ctrl + Alt + Space for push-to-talk and Ctrl + Super + V for
// paste-last. Zeroing key and modifiers empties the row even though its tap count becomes 2. The
// description still gains the double-tap note, so it follows the stored tap count rather than
// whether a key is set.
TEST_F(ShortcutInputModelTest, ShowsTheStoredTripleAndFollowsTheRecord) {
    auto model = makeModel(QStringLiteral("hotkey"), QStringLiteral("録音"));
    EXPECT_EQ(model->shortcutDisplayString(), QStringLiteral("Ctrl + Alt + Space"));
    EXPECT_FALSE(model->isShortcutEmpty());
    EXPECT_EQ(model->dynamicDescription(), QStringLiteral("押している間、録音を行う"));

    // The spy is made before update so emissions during it are recorded; at least one is required,
    // not exactly one.
    QSignalSpy changed(model.get(), &ShortcutInputModel::shortcutChanged);
    settings_->update([](AppSettings& s) {
        s.hotkeyKeyRaw = 0;
        s.hotkeyModifiersRaw = 0;
        s.hotkeyTapCount = 2;
    });
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(model->isShortcutEmpty());
    EXPECT_EQ(model->shortcutDisplayString(), QStringLiteral("設定されていません"));
    EXPECT_EQ(model->dynamicDescription(),
              QStringLiteral("押している間、録音を行う（ダブルタップで発動）"));

    auto paste = makeModel(QStringLiteral("lastTranscriptionHotkey"), QStringLiteral("貼り付け"));
    EXPECT_EQ(paste->shortcutDisplayString(), QStringLiteral("Ctrl + Super + V"));
}

// Two presses of one combination inside the tap window raise currentTapCount from 0 to 2.
// Advancing 0.4 seconds and running pending work closes the window and confirms the capture as a
// double tap.
TEST_F(ShortcutInputModelTest, ACaptureWritesThreeFieldsNoticesAndPosts) {
    auto model = makeModel(QStringLiteral("handsFreeHotkey"), QStringLiteral("ハンズフリー録音"));
    QSignalSpy saves(settings_.get(), &SettingsManager::settingsChanged);
    model->startCapturing();
    EXPECT_TRUE(model->isCapturing());
    EXPECT_EQ(model->currentTapCount(), 0);
    press(40, Flags::control | Flags::shift);
    EXPECT_EQ(model->currentTapCount(), 1);
    press(40, Flags::control | Flags::shift);
    EXPECT_EQ(model->currentTapCount(), 2);
    scheduler_.advanceSeconds(0.4);
    scheduler_.runPending();

    EXPECT_FALSE(model->isCapturing());
    // Three field writes and the page's notice, each saved.
    EXPECT_EQ(saves.count(), 4);
    EXPECT_EQ(notified_, 1);
    const auto& s = settings_->settings();
    EXPECT_EQ(s.handsFreeHotkeyKeyRaw, 40u);
    EXPECT_EQ(s.handsFreeHotkeyModifiersRaw, Flags::control | Flags::shift);
    EXPECT_EQ(s.handsFreeHotkeyTapCount, 2);
    EXPECT_EQ(s.hotkeyKeyRaw, AppSettings::defaults().hotkeyKeyRaw);
    EXPECT_EQ(stored().value(QStringLiteral("handsFreeHotkeyKeyRaw")).toInt(), 40);
    EXPECT_EQ(stored().value(QStringLiteral("handsFreeHotkeyTapCount")).toInt(), 2);
    EXPECT_EQ(model->shortcutDisplayString(), QStringLiteral("Ctrl + Shift + K ×2"));
    // 393216 is the mask the log prints for the Ctrl+Shift press, so the message carries the row's
    // title and the raw triple.
    EXPECT_TRUE(logs_.contains(
        QStringLiteral("Settings"), LogLevel::Info,
        QStringLiteral("ショートカットを更新: ハンズフリー録音 - keyCode=40, modifiers=393216, "
                       "tapCount=2")));
}

// The model is destroyed mid-capture, yet the confirmed press still writes push-to-talk and posts
// once, so the write does not depend on the model living.
TEST_F(ShortcutInputModelTest, ACaptureConfirmedAfterThePageIsGoneStillWrites) {
    auto model = makeModel(QStringLiteral("hotkey"), QStringLiteral("録音"));
    model->startCapturing();
    model.reset();
    press(11, Flags::option);
    scheduler_.advanceSeconds(0.4);
    scheduler_.runPending();
    EXPECT_EQ(settings_->settings().hotkeyKeyRaw, 11u);
    EXPECT_EQ(notified_, 1);
}

// Esc with Shift held still cancels. The second capture reaches its ten-second time-out: alive at
// 9.9 seconds, ended at 10.0, with global hotkeys no longer suspended. Neither path saves or
// notifies.
TEST_F(ShortcutInputModelTest, EscapeAndTheTimeOutWriteNothing) {
    auto model = makeModel(QStringLiteral("hotkey"), QStringLiteral("録音"));
    QSignalSpy saves(settings_.get(), &SettingsManager::settingsChanged);
    model->startCapturing();
    press(53, Flags::shift);
    EXPECT_FALSE(model->isCapturing());
    EXPECT_TRUE(logs_.contains(QStringLiteral("Settings"), LogLevel::Info,
                               QStringLiteral("ショートカットキャプチャがキャンセルされました")));

    model->startCapturing();
    scheduler_.advanceSeconds(9.9);
    EXPECT_TRUE(model->isCapturing());
    scheduler_.advanceSeconds(0.1);
    EXPECT_FALSE(model->isCapturing());
    EXPECT_FALSE(hotkeys_.isSuspended());
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(notified_, 0);
}

// The restart at 6 seconds moves the deadline to 16. At 11 the first deadline of 10 has passed and
// the capture is still on; at 16 it ends.
TEST_F(ShortcutInputModelTest, AnEarlierTimeOutDoesNotEndARestartedCapture) {
    auto model = makeModel(QStringLiteral("hotkey"), QStringLiteral("録音"));
    model->startCapturing();
    scheduler_.advanceSeconds(6);
    model->startCapturing();      // the same control again
    scheduler_.advanceSeconds(5); // the first time-out has passed
    EXPECT_TRUE(model->isCapturing());
    scheduler_.advanceSeconds(5);
    EXPECT_FALSE(model->isCapturing());
}

// Starting the second row ends the first row's capture at once. The first deadline at 10 seconds
// passes at 11 without ending the second, and the confirmed Ctrl+V lands only in hands-free while
// push-to-talk keeps its default.
TEST_F(ShortcutInputModelTest, AnotherControlTakesTheCaptureOver) {
    auto first = makeModel(QStringLiteral("hotkey"), QStringLiteral("録音"));
    auto second = makeModel(QStringLiteral("handsFreeHotkey"), QStringLiteral("ハンズフリー録音"));
    first->startCapturing();
    scheduler_.advanceSeconds(3);
    second->startCapturing();
    EXPECT_FALSE(first->isCapturing());
    EXPECT_TRUE(second->isCapturing());
    scheduler_.advanceSeconds(8); // first's time-out must not end second's capture
    EXPECT_TRUE(second->isCapturing());
    press(9, Flags::control);
    scheduler_.advanceSeconds(0.4);
    scheduler_.runPending();
    EXPECT_EQ(settings_->settings().hotkeyKeyRaw, AppSettings::defaults().hotkeyKeyRaw);
    EXPECT_EQ(settings_->settings().handsFreeHotkeyKeyRaw, 9u);
}

// Clearing writes key 0, modifiers 0 and tap count 1 as three saves with neither notice nor
// notification, and the file holds those values. Reset writes the default triple plus the logged
// notice, leaving the whole record equal to the defaults.
TEST_F(ShortcutInputModelTest, ClearAndResetWriteTheirTriples) {
    auto model = makeModel(QStringLiteral("lastTranscriptionHotkey"), QStringLiteral("貼り付け"));
    QSignalSpy saves(settings_.get(), &SettingsManager::settingsChanged);

    model->clearShortcut();
    EXPECT_EQ(saves.count(), 3);
    EXPECT_EQ(notified_, 0);
    EXPECT_EQ(model->shortcutDisplayString(), QStringLiteral("設定されていません"));
    EXPECT_EQ(stored().value(QStringLiteral("lastTranscriptionHotkeyKeyRaw")).toInt(), 0);
    EXPECT_EQ(stored().value(QStringLiteral("lastTranscriptionHotkeyModifiersRaw")).toInt(), 0);
    EXPECT_EQ(stored().value(QStringLiteral("lastTranscriptionHotkeyTapCount")).toInt(), 1);

    saves.clear();
    model->resetToDefault();
    // Three writes and the notice; no notification.
    EXPECT_EQ(saves.count(), 4);
    EXPECT_EQ(notified_, 0);
    EXPECT_EQ(model->shortcutDisplayString(), QStringLiteral("Ctrl + Super + V"));
    EXPECT_EQ(settings_->settings(), AppSettings::defaults());
    EXPECT_TRUE(logs_.contains(QStringLiteral("Settings"), LogLevel::Info,
                               QStringLiteral("ショートカット設定変更を通知")));
}

} // namespace
} // namespace quillory
