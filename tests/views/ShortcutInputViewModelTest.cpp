/*
 * Checks the shortcut display and description texts and the view model behind one shortcut row of
 * the settings page: showing the stored key, modifier and tap-count triple, capturing, cancelling,
 * timing out, clearing and resetting. It also checks refusing combinations the row cannot store
 * and naming what is wrong with a stored one. The fixture wires a settings manager over a JSON
 * file in a fresh folder, a capture manager on a virtual scheduler with fake key and hotkey
 * providers, and an observer counting shortcut-settings notifications. Time moves only when a test
 * advances the scheduler. The final tables drive captures, resets and odd loaded files against one
 * rule: no two rows share a combination.
 */
#include "views/ShortcutInputViewModel.h"

#include "common/NotificationCenter.h"
#include "models/ModifierFlags.h"
#include "models/SettingsManager.h"
#include "models/ShortcutSlot.h"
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

#include <array>
#include <memory>

namespace quillory {
namespace {

using Flags = ModifierFlags;

// Each row pairs a key code, modifier mask and tap count with its text. Modifiers print as Ctrl,
// Alt, Shift, Super, Fn, whatever order the mask was built in. Function, digit, Tab, keypad and
// Page Down keys print by name, and a code without a name prints as ?. Taps above one add ×N, and
// key 0 with no modifiers reads as not set at any tap count.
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
        {100, Flags::shift | Flags::command | Flags::function, 1, "Shift + Super + Fn + F8"},
        {96, Flags::control, 1, "Ctrl + F5"},
        {18, Flags::control, 1, "Ctrl + 1"},
        {48, Flags::option, 1, "Alt + Tab"},
        {89, Flags::control, 2, "Ctrl + Keypad 7 ×2"},
        {121, Flags::command, 1, "Super + Page Down"},
        {101, 0, 1, "F9"},
        {60, Flags::control, 1, "Ctrl + ?"},
        {49, Flags::shift | Flags::control | Flags::option | Flags::command, 3,
         "Ctrl + Alt + Shift + Super + Space ×3"},
        {53, 0, 1, "Esc"},
        {54, Flags::control, 1, "Ctrl + ?"},
        {10, Flags::control, 1, "Ctrl + ?"},
        {127, Flags::control, 1, "Ctrl + ?"},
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
class ShortcutInputViewModelTest : public testing::Test {
protected:
    // The observer's subscription is held in notifications_, so notified_ counts every post of the
    // shortcut-settings notification until the test ends.
    ShortcutInputViewModelTest() {
        path_ = test::TestEnvironment::makeFolder("shortcut-input") + "/defaults.json";
        defaults_ = std::make_unique<UserDefaults>(path_);
        settings_ = std::make_unique<SettingsManager>(*defaults_);
        capture_ = std::make_unique<ShortcutCaptureManager>(scheduler_, keys_, hotkeys_);
        notifications_ = NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(NotificationCenter::shortcutSettingsChanged),
            [this] { ++notified_; });
    }

    // Every model shares the fixture's capture and settings managers, so two models built here
    // compete for one capture. The base description is the text dynamicDescription extends with a
    // tap note.
    std::unique_ptr<ShortcutInputViewModel> makeModel(const QString& field, const QString& title) {
        auto model = std::make_unique<ShortcutInputViewModel>(*capture_);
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

// Zeroing key and modifiers empties the row though its tap count becomes 2, and the description
// still gains the double-tap note. The description therefore follows the stored tap count rather
// than whether a key is set.
TEST_F(ShortcutInputViewModelTest, ShowsTheStoredTripleAndFollowsTheRecord) {
    auto model = makeModel(QStringLiteral("hotkey"), QStringLiteral("録音"));
    EXPECT_EQ(model->shortcutDisplayString(), QStringLiteral("Ctrl + Alt + Space"));
    EXPECT_FALSE(model->isShortcutEmpty());
    EXPECT_EQ(model->dynamicDescription(), QStringLiteral("押している間、録音を行う"));

    QSignalSpy changed(model.get(), &ShortcutInputViewModel::shortcutChanged);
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
// Advancing 0.4 seconds and running pending work closes the window and confirms a double tap.
TEST_F(ShortcutInputViewModelTest, ACaptureWritesThreeFieldsNoticesAndPosts) {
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
TEST_F(ShortcutInputViewModelTest, ACaptureConfirmedAfterThePageIsGoneStillWrites) {
    auto model = makeModel(QStringLiteral("hotkey"), QStringLiteral("録音"));
    model->startCapturing();
    model.reset();
    press(11, Flags::option);
    scheduler_.advanceSeconds(0.4);
    scheduler_.runPending();
    EXPECT_EQ(settings_->settings().hotkeyKeyRaw, 11u);
    EXPECT_EQ(notified_, 1);
}

// Esc with Shift held still cancels, logging a cancel rather than a time-out. Only the second
// capture, reaching ten seconds, logs the timed-out line with the row's title. Afterwards global
// hotkeys are no longer suspended, and nothing is saved or posted on either path.
TEST_F(ShortcutInputViewModelTest, EscapeAndTheTimeOutWriteNothing) {
    auto model = makeModel(QStringLiteral("hotkey"), QStringLiteral("録音"));
    QSignalSpy saves(settings_.get(), &SettingsManager::settingsChanged);
    model->startCapturing();
    press(53, Flags::shift);
    EXPECT_FALSE(model->isCapturing());
    EXPECT_TRUE(logs_.contains(QStringLiteral("Settings"), LogLevel::Info,
                               QStringLiteral("ショートカットキャプチャがキャンセルされました")));

    const QString timedOut =
        QStringLiteral("ショートカットキャプチャを終了しました（時間切れ）: 録音");
    EXPECT_FALSE(logs_.contains(QStringLiteral("Settings"), LogLevel::Info, timedOut))
        << "Escape is no time-out";
    model->startCapturing();
    scheduler_.advanceSeconds(9.9);
    EXPECT_TRUE(model->isCapturing());
    EXPECT_FALSE(logs_.contains(QStringLiteral("Settings"), LogLevel::Info, timedOut));
    scheduler_.advanceSeconds(0.1);
    EXPECT_FALSE(model->isCapturing());
    EXPECT_FALSE(hotkeys_.isSuspended());
    EXPECT_TRUE(logs_.contains(QStringLiteral("Settings"), LogLevel::Info, timedOut));
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(notified_, 0);
}

// The restart at 6 seconds moves the deadline to 16. At 11 the first deadline has passed, the
// capture is still on and no time-out is logged; at 16 it ends.
TEST_F(ShortcutInputViewModelTest, AnEarlierTimeOutDoesNotEndARestartedCapture) {
    auto model = makeModel(QStringLiteral("hotkey"), QStringLiteral("録音"));
    model->startCapturing();
    scheduler_.advanceSeconds(6);
    model->startCapturing();      // the same control again
    scheduler_.advanceSeconds(5); // the first time-out has passed
    EXPECT_TRUE(model->isCapturing());
    EXPECT_FALSE(
        logs_.contains(QStringLiteral("Settings"), LogLevel::Info,
                       QStringLiteral("ショートカットキャプチャを終了しました（時間切れ）: 録音")))
        << "a time-out of a capture already replaced says nothing";
    scheduler_.advanceSeconds(5);
    EXPECT_FALSE(model->isCapturing());
}

// Starting the second row ends the first row's capture at once, and the first deadline passing at
// 11 seconds leaves the second running. The press is Ctrl+Alt+V because plain Ctrl+V is refused as
// a paste chord in the table below.
TEST_F(ShortcutInputViewModelTest, AnotherControlTakesTheCaptureOver) {
    auto first = makeModel(QStringLiteral("hotkey"), QStringLiteral("録音"));
    auto second = makeModel(QStringLiteral("handsFreeHotkey"), QStringLiteral("ハンズフリー録音"));
    first->startCapturing();
    scheduler_.advanceSeconds(3);
    second->startCapturing();
    EXPECT_FALSE(first->isCapturing());
    EXPECT_TRUE(second->isCapturing());
    scheduler_.advanceSeconds(8); // first's time-out must not end second's capture
    EXPECT_TRUE(second->isCapturing());
    press(9, Flags::control | Flags::option);
    scheduler_.advanceSeconds(0.4);
    scheduler_.runPending();
    EXPECT_EQ(settings_->settings().hotkeyKeyRaw, AppSettings::defaults().hotkeyKeyRaw);
    EXPECT_EQ(settings_->settings().handsFreeHotkeyKeyRaw, 9u);
}

// Clearing writes key 0, modifiers 0 and tap count 1 as three saves with neither notice nor
// notification. Reset writes the default triple plus the logged notice, leaving the whole record
// equal to the defaults.
TEST_F(ShortcutInputViewModelTest, ClearAndResetWriteTheirTriples) {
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

// What a capture makes of a combination: the triple stored for the row, or the row's message and
// nothing stored. The three rows start on shortcuts of their own, not on the defaults.
TEST_F(ShortcutInputViewModelTest, CapturedCombinationsAreStoredOrRefusedWithAMessage) {
    constexpr std::uint64_t ctrlAlt = Flags::control | Flags::option;
    constexpr std::uint32_t noCode = 0xFFFF; // a key the numbering has no code for
    // Expected for every refused case whose message is null: a key outside F1-F20 pressed without
    // Ctrl, Alt or Super. Shift alone does not count.
    const QString needsModifier = QStringLiteral(
        "Ctrl・Alt・Super のいずれかと組み合わせてください（F1〜F20 は単独でも使えます）");
    struct Case {
        const char* name;
        const char* field;
        std::uint32_t key;
        std::uint64_t mods;
        int presses;
        std::optional<ShortcutTriple> stored; // none when refused
        const char* message;
    };
    const auto stored = [](std::uint32_t k, std::uint64_t m, std::int64_t t) {
        return std::optional<ShortcutTriple>(ShortcutTriple{k, m, t});
    };
    // Read against the rows preset in the loop: push-to-talk Ctrl+Alt+K, hands-free Ctrl+Alt+J,
    // paste-last Ctrl+Super+L. Ctrl+Alt+V is stored, while Ctrl+V and Ctrl+Shift+V are refused on
    // any row and at any tap count. A clash compares key and modifiers only. Another row's
    // combination is therefore refused even with two taps, while a row's own combination with new
    // taps, or another row's key with Shift added, is stored.
    const Case cases[] = {
        // Every key with a code is stored as pressed.
        {"Ctrl+1", "hotkey", 18, Flags::control, 1, stored(18, Flags::control, 1), nullptr},
        {"Ctrl+F5", "hotkey", 96, Flags::control, 1, stored(96, Flags::control, 1), nullptr},
        {"Alt+Tab", "hotkey", 48, Flags::option, 1, stored(48, Flags::option, 1), nullptr},
        {"Ctrl+Keypad 7 twice", "hotkey", 89, Flags::control, 2, stored(89, Flags::control, 2),
         nullptr},
        {"Super+Left", "handsFreeHotkey", 123, Flags::command, 1, stored(123, Flags::command, 1),
         nullptr},
        {"Ctrl+Delete", "hotkey", 117, Flags::control, 1, stored(117, Flags::control, 1), nullptr},
        {"a key without a code", "hotkey", noCode, Flags::control, 1, std::nullopt,
         "このキーはショートカットに使えません"},
        // Without Ctrl, Alt or Super only F1-F20.
        {"F9 alone", "hotkey", 101, 0, 1, stored(101, 0, 1), nullptr},
        {"F20 alone three times", "handsFreeHotkey", 90, 0, 3, stored(90, 0, 3), nullptr},
        {"Shift+F5", "hotkey", 96, Flags::shift, 1, stored(96, Flags::shift, 1), nullptr},
        {"A alone is not stored as no shortcut", "hotkey", 0, 0, 1, std::nullopt, nullptr},
        {"K alone", "hotkey", 40, 0, 1, std::nullopt, nullptr},
        {"Return alone", "lastTranscriptionHotkey", 36, 0, 1, std::nullopt, nullptr},
        {"Space alone", "hotkey", 49, 0, 1, std::nullopt, nullptr},
        {"Shift+K", "hotkey", 40, Flags::shift, 1, std::nullopt, nullptr},
        {"Left alone", "hotkey", 123, 0, 1, std::nullopt, nullptr},
        // The program's own paste chords.
        {"Ctrl+V", "lastTranscriptionHotkey", 9, Flags::control, 1, std::nullopt,
         "Ctrl + V は貼り付けに使うため設定できません"},
        {"Ctrl+Shift+V", "hotkey", 9, Flags::control | Flags::shift, 1, std::nullopt,
         "Ctrl + Shift + V は貼り付けに使うため設定できません"},
        {"Ctrl+V twice", "handsFreeHotkey", 9, Flags::control, 2, std::nullopt,
         "Ctrl + V は貼り付けに使うため設定できません"},
        {"Ctrl+Alt+V", "lastTranscriptionHotkey", 9, ctrlAlt, 1, stored(9, ctrlAlt, 1), nullptr},
        // Combinations another row holds.
        {"hands-free's into push-to-talk", "hotkey", 38, ctrlAlt, 1, std::nullopt,
         "「ハンズフリー録音」で使用中です"},
        {"hands-free's with two taps", "hotkey", 38, ctrlAlt, 2, std::nullopt,
         "「ハンズフリー録音」で使用中です"},
        {"push-to-talk's into hands-free", "handsFreeHotkey", 40, ctrlAlt, 1, std::nullopt,
         "「録音」で使用中です"},
        {"paste-last's into push-to-talk", "hotkey", 37, Flags::control | Flags::command, 1,
         std::nullopt, "「最後の文字起こしを貼り付け」で使用中です"},
        {"a row's own combination with other taps", "hotkey", 40, ctrlAlt, 2,
         stored(40, ctrlAlt, 2), nullptr},
        {"another row's key with other modifiers", "hotkey", 38, ctrlAlt | Flags::shift, 1,
         stored(38, ctrlAlt | Flags::shift, 1), nullptr},
    };
    // The row's title, from its slot; every field in the table must name a slot for the
    // dereference to hold.
    const auto titleOf = [](const QString& field) {
        return shortcutTitle(*shortcutSlotOfField(field));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three rows are set again at the start of each case, so a stored case cannot change
        // what the next one clashes with.
        settings_->update([](AppSettings& s) {
            s.hotkeyKeyRaw = 40; // Ctrl+Alt+K
            s.hotkeyModifiersRaw = Flags::control | Flags::option;
            s.hotkeyTapCount = 1;
            s.handsFreeHotkeyKeyRaw = 38; // Ctrl+Alt+J
            s.handsFreeHotkeyModifiersRaw = Flags::control | Flags::option;
            s.handsFreeHotkeyTapCount = 1;
            s.lastTranscriptionHotkeyKeyRaw = 37; // Ctrl+Super+L
            s.lastTranscriptionHotkeyModifiersRaw = Flags::control | Flags::command;
            s.lastTranscriptionHotkeyTapCount = 1;
        });
        // Snapshot compared whole in the refused branch: a refusal must leave every field
        // unchanged.
        const AppSettings before = settings_->settings();
        const QString field = QString::fromLatin1(c.field);
        auto model = makeModel(field, titleOf(field));
        QSignalSpy saves(settings_.get(), &SettingsManager::settingsChanged);
        // Zeroed per case, since the counter lives in the fixture and each stored case posts once.
        notified_ = 0;

        model->startCapturing();
        for (int i = 0; i < c.presses; ++i) {
            KeyDownEvent event;
            // For noCode the event goes out with keyCode at its default, as for a key that has no
            // code.
            if (c.key != noCode)
                event.keyCode = c.key;
            event.modifiers = c.mods;
            keys_.sendLocal(event);
            // Presses 0.1 seconds apart fall inside the tap window, so N presses make N taps. The
            // extra 0.5 seconds then closes the window before runPending confirms.
            scheduler_.advanceSeconds(0.1);
        }
        scheduler_.advanceSeconds(0.5);
        scheduler_.runPending();
        EXPECT_FALSE(model->isCapturing());

        // A stored case must leave the row's triple as pressed, no message and one notification. A
        // refused case leaves no save and no notification, shows the case's message or
        // needsModifier, and logs the row's title with that message.
        if (c.stored) {
            EXPECT_EQ(shortcutTriple(*shortcutSlotOfField(field), settings_->settings()),
                      *c.stored);
            EXPECT_EQ(model->refusalMessage(), QString());
            EXPECT_EQ(notified_, 1);
        } else {
            EXPECT_EQ(settings_->settings(), before);
            EXPECT_EQ(saves.count(), 0);
            EXPECT_EQ(notified_, 0);
            const QString expected = c.message ? QString::fromUtf8(c.message) : needsModifier;
            EXPECT_EQ(model->refusalMessage(), expected);
            EXPECT_TRUE(logs_.contains(QStringLiteral("Settings"), LogLevel::Info,
                                       QStringLiteral("ショートカットを設定できません: %1 - %2")
                                           .arg(titleOf(field), expected)));
            // The next attempt starts without it.
            model->startCapturing();
            EXPECT_EQ(model->refusalMessage(), QString());
            // Stops the restarted capture so the next case begins with none running.
            capture_->stopCapturing();
        }
    }
}

// A refusal stays on the row while the shortcut it left in place is stored, and goes with it.
TEST_F(ShortcutInputViewModelTest, ARefusalGoesWhenTheRowsShortcutChanges) {
    auto model = makeModel(QStringLiteral("lastTranscriptionHotkey"),
                           QStringLiteral("最後の文字起こしを貼り付け"));
    // Ctrl+V on paste-last is refused as a paste chord, leaving Ctrl+Super+V stored and the
    // message on the row.
    model->startCapturing();
    press(9, Flags::control);
    scheduler_.advanceSeconds(0.5);
    scheduler_.runPending();
    ASSERT_FALSE(model->refusalMessage().isEmpty());

    // Neither an unrelated setting nor another row's key clears the message; only a change to this
    // row's stored shortcut does.
    settings_->update([](AppSettings& s) { s.playSoundOnStart = !s.playSoundOnStart; });
    settings_->update([](AppSettings& s) { s.hotkeyKeyRaw = 38; });
    EXPECT_FALSE(model->refusalMessage().isEmpty());
    settings_->update([](AppSettings& s) { s.lastTranscriptionHotkeyKeyRaw = 37; });
    EXPECT_EQ(model->refusalMessage(), QString());
}

// A stored shortcut that cannot work as stored says why on its row; an empty one says nothing.
TEST_F(ShortcutInputViewModelTest, StoredShortcutsThatCannotWorkShowWhy) {
    // Two models watch one record, so a clash shows on both rows at once.
    auto pushToTalk = makeModel(QStringLiteral("hotkey"), QStringLiteral("録音"));
    auto handsFree =
        makeModel(QStringLiteral("handsFreeHotkey"), QStringLiteral("ハンズフリー録音"));
    // Ctrl+Alt+K and Ctrl+Alt+J are distinct and usable, so neither row reports a problem.
    settings_->update([](AppSettings& s) {
        s.hotkeyKeyRaw = 40;
        s.hotkeyModifiersRaw = Flags::control | Flags::option;
        s.handsFreeHotkeyKeyRaw = 38;
        s.handsFreeHotkeyModifiersRaw = Flags::control | Flags::option;
    });
    EXPECT_EQ(pushToTalk->storedProblem(), QString());
    EXPECT_EQ(handsFree->storedProblem(), QString());

    // A row reset onto the other row's combination: both say so.
    settings_->update([](AppSettings& s) { s.handsFreeHotkeyKeyRaw = 40; });
    EXPECT_EQ(pushToTalk->storedProblem(), QStringLiteral("「ハンズフリー録音」で使用中です"));
    EXPECT_EQ(handsFree->storedProblem(), QStringLiteral("「録音」で使用中です"));

    // Key 60 has no name in the text table, and when stored it is reported as a key that cannot be
    // used.
    settings_->update([](AppSettings& s) { s.hotkeyKeyRaw = 60; });
    EXPECT_EQ(pushToTalk->storedProblem(), QStringLiteral("このキーはショートカットに使えません"));
    // K with no modifiers gets the needs-modifier message, matched here by its opening words.
    settings_->update([](AppSettings& s) {
        s.hotkeyKeyRaw = 40;
        s.hotkeyModifiersRaw = 0;
    });
    EXPECT_TRUE(pushToTalk->storedProblem().startsWith(QStringLiteral("Ctrl・Alt・Super")));
    // Once cleared, push-to-talk is empty and says nothing, and hands-free, still Ctrl+Alt+K, no
    // longer shares a combination.
    pushToTalk->clearShortcut();
    EXPECT_EQ(pushToTalk->storedProblem(), QString());
    EXPECT_EQ(handsFree->storedProblem(), QString());
}

// No way gives two rows one combination: a row's reset whose default another row holds is
// refused and keeps the row's working shortcut, as a refused capture does; the repair of a stored
// shortcut that cannot work at start leaves the row without one. Either way the row says which
// row holds the default. Each case starts from a stored record (fields not named keep their
// defaults: Ctrl+Alt+Space, Ctrl+Super+Space, Ctrl+Super+V).
TEST_F(ShortcutInputViewModelTest, ResetsAndRepairsNeverPutTwoRowsOnOneCombination) {
    constexpr std::uint64_t ctrlAlt = Flags::control | Flags::option;
    constexpr std::uint64_t ctrlSuper = Flags::control | Flags::command;
    const ShortcutTriple ctrlAltSpace{49, ctrlAlt, 1};
    const ShortcutTriple ctrlSuperSpace{49, ctrlSuper, 1};
    const ShortcutTriple ctrlSuperV{9, ctrlSuper, 1};
    const ShortcutTriple ctrlAltK{40, ctrlAlt, 1};
    const ShortcutTriple f9{101, 0, 1};
    const ShortcutTriple none{0, 0, 1};
    // Reset calls resetToDefault on the row; Start makes no further call, so what is checked is
    // what loading left.
    enum class Action { Reset, Start };
    struct Case {
        const char* name;
        Action action;
        const char* field; // the row reset, or the one whose message is read
        const char* stored;
        // In the order of allShortcutSlots, against which the loop compares them.
        std::array<ShortcutTriple, 3> expected; // push-to-talk, hands-free, paste-last
        const char* message;
    };
    // Modifier masks in the JSON are raw numbers; the expected triples show 786432 read as
    // Ctrl+Alt, 1310720 as Ctrl+Super, 917504 as Ctrl+Alt+Shift and 262144 as Ctrl. With
    // push-to-talk on F9 and hands-free moved onto Ctrl+Alt+Space, push-to-talk's reset is refused
    // and F9 stays. With both rows on Ctrl+Alt+K at taps 1 and 2, the later hands-free row is
    // emptied, so tap counts never separate a clash. When push-to-talk's key 9999 needs repair
    // while paste-last holds Ctrl+Alt+Space, push-to-talk is left empty.
    const Case cases[] = {
        {"reset onto a free default",
         Action::Reset,
         "hotkey",
         R"({"hotkeyKeyRaw":101,"hotkeyModifiersRaw":0})",
         {ctrlAltSpace, ctrlSuperSpace, ctrlSuperV},
         ""},
        {"reset onto hands-free's combination",
         Action::Reset,
         "hotkey",
         R"({"hotkeyKeyRaw":101,"hotkeyModifiersRaw":0,"handsFreeHotkeyModifiersRaw":786432})",
         {f9, ctrlAltSpace, ctrlSuperV},
         "「ハンズフリー録音」で使用中です"},
        {"reset onto a combination held with two taps",
         Action::Reset,
         "hotkey",
         R"({"hotkeyKeyRaw":101,"hotkeyModifiersRaw":0,"handsFreeHotkeyModifiersRaw":786432,
             "handsFreeHotkeyTapCount":2})",
         {f9, ShortcutTriple{49, ctrlAlt, 2}, ctrlSuperV},
         "「ハンズフリー録音」で使用中です"},
        {"reset of paste-last onto push-to-talk's",
         Action::Reset,
         "lastTranscriptionHotkey",
         R"({"hotkeyKeyRaw":9,"hotkeyModifiersRaw":1310720,"lastTranscriptionHotkeyKeyRaw":40,
             "lastTranscriptionHotkeyModifiersRaw":786432})",
         {ctrlSuperV, ctrlSuperSpace, ctrlAltK},
         "「録音」で使用中です"},
        {"reset where another row has the key with other modifiers",
         Action::Reset,
         "hotkey",
         R"({"hotkeyKeyRaw":101,"hotkeyModifiersRaw":0,"handsFreeHotkeyModifiersRaw":917504})",
         {ctrlAltSpace, ShortcutTriple{49, ctrlAlt | Flags::shift, 1}, ctrlSuperV},
         ""},
        {"key code out of range, default free",
         Action::Start,
         "hotkey",
         R"({"hotkeyKeyRaw":9999})",
         {ctrlAltSpace, ctrlSuperSpace, ctrlSuperV},
         ""},
        {"key code out of range, default held",
         Action::Start,
         "hotkey",
         R"({"hotkeyKeyRaw":9999,"handsFreeHotkeyModifiersRaw":786432})",
         {none, ctrlAltSpace, ctrlSuperV},
         "「ハンズフリー録音」で使用中です"},
        {"a code the key table lacks",
         Action::Start,
         "hotkey",
         R"({"hotkeyKeyRaw":10,"hotkeyModifiersRaw":262144})",
         {ctrlAltSpace, ctrlSuperSpace, ctrlSuperV},
         ""},
        {"unreadable modifiers, default held",
         Action::Start,
         "handsFreeHotkey",
         R"({"handsFreeHotkeyModifiersRaw":"ctrl","hotkeyModifiersRaw":1310720})",
         {ctrlSuperSpace, none, ctrlSuperV},
         "「録音」で使用中です"},
        {"two stored on one combination: the later gives way",
         Action::Start,
         "handsFreeHotkey",
         R"({"hotkeyKeyRaw":40,"handsFreeHotkeyKeyRaw":40,"handsFreeHotkeyModifiersRaw":786432,
             "handsFreeHotkeyTapCount":2})",
         {ctrlAltK, none, ctrlSuperV},
         "「録音」で使用中です"},
        {"a stored one keeps what a repaired one would take",
         Action::Start,
         "hotkey",
         R"({"hotkeyKeyRaw":9999,"lastTranscriptionHotkeyKeyRaw":49,
             "lastTranscriptionHotkeyModifiersRaw":786432})",
         {none, ctrlSuperSpace, ctrlAltSpace},
         "「最後の文字起こしを貼り付け」で使用中です"},
        {"two out of range get their own defaults",
         Action::Start,
         "hotkey",
         R"({"hotkeyKeyRaw":9999,"handsFreeHotkeyKeyRaw":9999})",
         {ctrlAltSpace, ctrlSuperSpace, ctrlSuperV},
         ""},
        {"a stored paste chord is kept and named",
         Action::Start,
         "lastTranscriptionHotkey",
         R"({"lastTranscriptionHotkeyModifiersRaw":262144})",
         {ctrlAltSpace, ctrlSuperSpace, ShortcutTriple{9, Flags::control, 1}},
         "Ctrl + V は貼り付けに使うため設定できません"},
    };
    // Each case gets its own folder, defaults file and SettingsManager, so loading runs afresh;
    // only the capture manager is the fixture's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults defaults(test::TestEnvironment::makeFolder("shortcut-repairs") +
                              "/defaults.json");
        // The case's JSON is written as the raw settings entry before the manager reads it.
        defaults.setData(QString::fromLatin1(SettingsManager::settingsKey), c.stored);
        SettingsManager settings(defaults);
        const QString field = QString::fromLatin1(c.field);
        const ShortcutSlot slot = *shortcutSlotOfField(field);
        auto model = std::make_unique<ShortcutInputViewModel>(*capture_);
        model->setSettingsManager(&settings);
        model->setField(field);
        model->setTitle(shortcutTitle(slot));
        if (c.action == Action::Reset)
            model->resetToDefault();

        for (std::size_t i = 0; i < allShortcutSlots.size(); ++i)
            EXPECT_EQ(shortcutTriple(allShortcutSlots[i], settings.settings()), c.expected[i])
                << shortcutTitle(allShortcutSlots[i]).toStdString();
        const QString message = QString::fromUtf8(c.message);
        // A reset speaks through refusalMessage, a loaded record through storedProblem; an empty
        // expected message means neither says anything.
        EXPECT_EQ(c.action == Action::Reset ? model->refusalMessage() : model->storedProblem(),
                  message);
        // Taps 2 with key and modifiers 0 still reads as not set, so the update alters the stored
        // triple without giving the row a shortcut.
        if (c.action == Action::Start && shortcutTriple(slot, settings.settings()) == none &&
            !message.isEmpty()) {
            // The note speaks of the empty shortcut loading left, and goes once it changes.
            settings.update([&](AppSettings& s) { setShortcutTriple(slot, s, {0, 0, 2}); });
            EXPECT_EQ(model->storedProblem(), QString());
        }
    }
}

} // namespace
} // namespace quillory
