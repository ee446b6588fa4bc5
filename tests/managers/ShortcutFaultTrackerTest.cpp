#include "managers/ShortcutFaultTracker.h"

#include "managers/HotkeyManager.h"
#include "models/ModifierFlags.h"
#include "models/SettingsManager.h"
#include "support/FakeGlobalHotkeyProvider.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillory {
namespace {

using Flags = ModifierFlags;
using Combination = test::FakeGlobalHotkeyProvider::Combination;

// The three shortcut managers on a fake provider that refuses chosen combinations, as the X
// server refuses what another client holds.
class ShortcutFaultTrackerTest : public testing::Test {
protected:
    ShortcutFaultTrackerTest() {
        defaults_ = std::make_unique<UserDefaults>(
            test::TestEnvironment::makeFolder(QStringLiteral("registration")) + "/defaults.json");
        settings_ = std::make_unique<SettingsManager>(*defaults_);
        // Alt+Space and Ctrl+Space, stored by an earlier version: combinations that a window
        // manager and an input method keep, so the cases below can have them refused.
        settings_->update([](AppSettings& s) {
            s.hotkeyModifiersRaw = Flags::option;
            s.handsFreeHotkeyModifiersRaw = Flags::control;
        });
        tracker_ =
            std::make_unique<ShortcutFaultTracker>(pushToTalk_, handsFree_, pasteLast_, *settings_);
        QObject::connect(tracker_.get(), &ShortcutFaultTracker::notificationRequested,
                         [this](const QString& title, const QString& message) {
                             messages_.push_back(title + u'|' + message);
                         });
        QObject::connect(tracker_.get(), &ShortcutFaultTracker::faultChanged,
                         [this](ShortcutSlot slot, ShortcutFault fault) {
                             if (slot == ShortcutSlot::PushToTalk)
                                 tray_.push_back(fault);
                         });
        // The refusals as they stand, then each change, as the shortcuts page reads them.
        published_.push_back(tracker_->refused().keys());
        QObject::connect(tracker_.get(), &ShortcutRegistrationPort::refusedChanged,
                         [this] { published_.push_back(tracker_->refused().keys()); });
    }
    void registerAll() {
        const AppSettings& s = settings_->settings();
        pushToTalk_.registerShortcut(s.hotkeyKeyRaw, s.hotkeyModifiersRaw, s.hotkeyTapCount);
        handsFree_.registerShortcut(s.handsFreeHotkeyKeyRaw, s.handsFreeHotkeyModifiersRaw,
                                    s.handsFreeHotkeyTapCount);
        pasteLast_.registerShortcut(s.lastTranscriptionHotkeyKeyRaw,
                                    s.lastTranscriptionHotkeyModifiersRaw,
                                    s.lastTranscriptionHotkeyTapCount);
    }

    test::VirtualScheduler scheduler_;
    test::FakeGlobalHotkeyProvider provider_;
    test::LogCapture logs_;
    HotkeyManager pushToTalk_{provider_};
    HotkeyManager handsFree_{provider_};
    HotkeyManager pasteLast_{provider_};
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<SettingsManager> settings_;
    std::unique_ptr<ShortcutFaultTracker> tracker_;
    std::vector<QString> messages_;
    std::vector<ShortcutFault> tray_;
    std::vector<QStringList> published_;
};

TEST_F(ShortcutFaultTrackerTest, RefusedAtStartUpGivesOneNotificationNamingEach) {
    provider_.refused = {Combination{HotkeyKey::Space, Flags::option},
                         Combination{HotkeyKey::Space, Flags::control}};
    registerAll();
    EXPECT_TRUE(messages_.empty()); // collected until the turn ends
    scheduler_.runPending();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0],
              QStringLiteral(
                  "ショートカットを登録できません|「録音」（Alt + Space）、「ハンズフリー録音」"
                  "（Ctrl + Space） は他のアプリが使用中です。設定 > ショートカット "
                  "で別のショートカットを設定してください。"));
    EXPECT_EQ(tracker_->refusedFields(),
              (QStringList{QStringLiteral("hotkey"), QStringLiteral("handsFreeHotkey")}));
    EXPECT_EQ(tray_, std::vector<ShortcutFault>{ShortcutFault::HeldByAnotherProgram});

    // Registering the same refused combinations again announces nothing new.
    registerAll();
    scheduler_.runPending();
    EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(ShortcutFaultTrackerTest, AChangeToAnotherRefusedCombinationIsAnnounced) {
    provider_.refused = {Combination{HotkeyKey::Space, Flags::option},
                         Combination{HotkeyKey::K, Flags::option}};
    registerAll();
    scheduler_.runPending();
    settings_->update([](AppSettings& s) { s.hotkeyKeyRaw = 40; });
    pushToTalk_.registerShortcut(40, Flags::option, 1);
    scheduler_.runPending();
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_TRUE(messages_[1].contains(QStringLiteral("「録音」（Alt + K）")));

    // A free combination clears the warning and the tray caption.
    settings_->update([](AppSettings& s) { s.hotkeyKeyRaw = 38; });
    pushToTalk_.registerShortcut(38, Flags::option, 1);
    scheduler_.runPending();
    EXPECT_EQ(messages_.size(), 2u);
    EXPECT_TRUE(tracker_->refusedFields().isEmpty());
    EXPECT_EQ(tray_, (std::vector<ShortcutFault>{ShortcutFault::HeldByAnotherProgram,
                                                 ShortcutFault::None}));
    EXPECT_EQ(published_.back(), QStringList());
}

TEST_F(ShortcutFaultTrackerTest, NoShortcutAndSuspendedGrabsAreNotRefusals) {
    provider_.refused = {Combination{HotkeyKey::Space, Flags::option}};
    settings_->update([](AppSettings& s) {
        s.hotkeyKeyRaw = 0;
        s.hotkeyModifiersRaw = 0;
    });
    registerAll();
    provider_.suspend();
    handsFree_.registerShortcut(49, Flags::control, 1);
    provider_.resume();
    scheduler_.runPending();
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(tracker_->refusedFields().isEmpty());
    EXPECT_FALSE(pushToTalk_.isRefused());
}

// Each shortcut that does not fire is named for what is true of it, on its row, in the tray and
// in the notification: a key the keyboard layout lacks is not "used by another app", and a stored
// combination the program's rules turn down is no refusal of the desktop.
TEST_F(ShortcutFaultTrackerTest, EachFaultIsNamedForWhatItIs) {
    std::vector<std::pair<ShortcutSlot, ShortcutFault>> faults;
    QObject::connect(
        tracker_.get(), &ShortcutFaultTracker::faultChanged,
        [&](ShortcutSlot slot, ShortcutFault fault) { faults.emplace_back(slot, fault); });
    provider_.missingKeys = {HotkeyKey::F13};
    provider_.refused = {Combination{HotkeyKey::Space, Flags::control}};
    settings_->update([](AppSettings& s) {
        s.hotkeyKeyRaw = 105; // Ctrl+F13
        s.hotkeyModifiersRaw = Flags::control;
        s.lastTranscriptionHotkeyModifiersRaw = Flags::control; // Ctrl+V, stored long ago
    });
    registerAll();
    scheduler_.runPending();

    EXPECT_EQ(tracker_->fault(ShortcutSlot::PushToTalk), ShortcutFault::KeyNotInLayout);
    EXPECT_EQ(tracker_->fault(ShortcutSlot::HandsFree), ShortcutFault::HeldByAnotherProgram);
    EXPECT_EQ(tracker_->fault(ShortcutSlot::PasteLast), ShortcutFault::RefusedByRules);
    EXPECT_FALSE(provider_.isActive(Combination{HotkeyKey::V, Flags::control}));
    EXPECT_EQ(published_.back(),
              (QStringList{QStringLiteral("handsFreeHotkey"), QStringLiteral("hotkey")}));
    EXPECT_EQ(faults, (std::vector<std::pair<ShortcutSlot, ShortcutFault>>{
                          {ShortcutSlot::PushToTalk, ShortcutFault::KeyNotInLayout},
                          {ShortcutSlot::HandsFree, ShortcutFault::HeldByAnotherProgram},
                          {ShortcutSlot::PasteLast, ShortcutFault::RefusedByRules}}));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0],
              QStringLiteral("ショートカットを登録できません|「ハンズフリー録音」（Ctrl + Space） "
                             "は他のアプリが使用中です。「録音」（Ctrl + F13） "
                             "のキーは現在のキーボード配列にありません。設定 > ショートカット "
                             "で別のショートカットを設定してください。"));
}

// A switch of keyboard layout can change why a shortcut is refused without ending the refusal:
// a key the first layout lacked is brought onto a combination another program holds. Its row and
// the tray name the new reason; the same shortcut is not announced twice.
TEST_F(ShortcutFaultTrackerTest, ARefusalWhoseReasonChangesLaterIsRenamed) {
    std::vector<ShortcutFault> pasteLast;
    QObject::connect(tracker_.get(), &ShortcutFaultTracker::faultChanged,
                     [&](ShortcutSlot slot, ShortcutFault fault) {
                         if (slot == ShortcutSlot::PasteLast)
                             pasteLast.push_back(fault);
                     });
    const Combination ctrlSuperV{HotkeyKey::V, Flags::control | Flags::command};
    provider_.missingKeys = {HotkeyKey::V};
    registerAll();
    scheduler_.runPending();
    EXPECT_EQ(tracker_->fault(ShortcutSlot::PasteLast), ShortcutFault::KeyNotInLayout);

    provider_.answer(ctrlSuperV, true, false);
    scheduler_.runPending();
    EXPECT_EQ(tracker_->fault(ShortcutSlot::PasteLast), ShortcutFault::HeldByAnotherProgram);
    EXPECT_EQ(tracker_->refused().value(QStringLiteral("lastTranscriptionHotkey")),
              ShortcutFault::HeldByAnotherProgram);
    EXPECT_FALSE(pasteLast_.isKeyMissing());

    provider_.answer(ctrlSuperV, false, false);
    scheduler_.runPending();
    EXPECT_EQ(tracker_->fault(ShortcutSlot::PasteLast), ShortcutFault::None);
    EXPECT_EQ(pasteLast, (std::vector<ShortcutFault>{ShortcutFault::KeyNotInLayout,
                                                     ShortcutFault::HeldByAnotherProgram,
                                                     ShortcutFault::None}));
    // Announced once, at its first refusal.
    EXPECT_EQ(messages_.size(), 1u);
}

} // namespace
} // namespace quillory
