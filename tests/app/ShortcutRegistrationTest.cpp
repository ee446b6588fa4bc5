// Shortcut registration as settings change, with the real program around it (headless) and a
// fake in place of the system's global shortcuts.
#include "app/ApplicationFixture.h"
#include "app/QuilloryApplication.h"
#include "models/HotkeyKeyTable.h"
#include "models/SettingsManager.h"
#include "support/FakeGlobalHotkeyProvider.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"
#include "views/SettingsPageServices.h"
#include "views/ShortcutsPageViewModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace quillory;

namespace {

using QuilloryApplicationTest = test::ApplicationFixture;

} // namespace

TEST_F(QuilloryApplicationTest, TheFirstChangeOfEachShortcutRegistersItAgain) {
    launch([](AppSettings& s) {
        // No hands-free shortcut: nothing is registered, and the log says so.
        s.handsFreeHotkeyKeyRaw = 0;
        s.handsFreeHotkeyModifiersRaw = 0;
    });
    EXPECT_TRUE(logs.contains("Hotkey", LogLevel::Info,
                              "ハンズフリーショートカットは未設定のため登録しません"));
    EXPECT_TRUE(logs.messages("Hotkey", LogLevel::Info)
                    .filter(QStringLiteral("ハンズフリーショートカットを登録"))
                    .isEmpty());

    struct Case {
        const char* name;
        std::function<void(AppSettings&)> edit;
        test::FakeGlobalHotkeyProvider::Combination expected;
    };
    const Case cases[] = {
        {"push-to-talk",
         [](AppSettings& s) { s.hotkeyModifiersRaw = 262144; },
         {HotkeyKey::Space, 262144}},
        {"hands-free",
         [](AppSettings& s) {
             s.handsFreeHotkeyKeyRaw = 49;
             s.handsFreeHotkeyModifiersRaw = 524288;
         },
         {HotkeyKey::Space, 524288}},
        {"paste-last",
         [](AppSettings& s) { s.lastTranscriptionHotkeyModifiersRaw = 524288; },
         {HotkeyKey::V, 524288}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = hotkeys.history.size();
        change(c.edit);
        const std::vector<test::FakeGlobalHotkeyProvider::Combination> registered(
            hotkeys.history.begin() + static_cast<std::ptrdiff_t>(before), hotkeys.history.end());
        EXPECT_NE(std::find(registered.begin(), registered.end(), c.expected), registered.end());
    }
    EXPECT_TRUE(logs.contains("Hotkey", LogLevel::Info,
                              "ハンズフリーショートカットを登録: keyCode=49, modifiers=524288, "
                              "tapCount=1"));
}

// Both resets with push-to-talk and hands-free on each other's default: each reset writes the
// shortcuts one by one, and the first to be registered must not find the other's old grab (a
// system that gives a combination to one registration only would refuse it for good).
TEST_F(QuilloryApplicationTest, ResetsWithSwappedShortcutsLeaveAllThreeRegistered) {
    hotkeys.oneRegistrationPerCombination = true;
    const AppSettings& d = AppSettings::defaults();
    const auto swap = [&d](AppSettings& s) {
        s.hotkeyKeyRaw = d.handsFreeHotkeyKeyRaw;
        s.hotkeyModifiersRaw = d.handsFreeHotkeyModifiersRaw;
        s.handsFreeHotkeyKeyRaw = d.hotkeyKeyRaw;
        s.handsFreeHotkeyModifiersRaw = d.hotkeyModifiersRaw;
    };
    const auto expectAllThreeActive = [this] {
        ASSERT_EQ(hotkeys.live().size(), 3u);
        for (const auto& combination : hotkeys.live())
            EXPECT_TRUE(hotkeys.isActive(combination))
                << hotkeyKeyDisplayName(combination.key).toStdString();
    };
    launch(swap);
    expectAllThreeActive();

    struct Reset {
        const char* name;
        std::function<void(SettingsManager&)> run;
    };
    const Reset resets[] = {
        {"shortcuts page",
         [](SettingsManager& m) {
             ShortcutsPageViewModel page;
             page.setSettingsManager(&m);
             page.resetToDefaults();
         }},
        {"general page", [](SettingsManager& m) { m.setSettings(AppSettings::defaults()); }},
    };
    for (const auto& reset : resets) {
        SCOPED_TRACE(reset.name);
        change(swap);
        expectAllThreeActive();
        reset.run(application->settingsManager());
        sched.runPending();
        expectAllThreeActive();
    }
}
