#include "managers/HotkeyManager.h"
#include "models/AppSettings.h"
#include "models/ModifierFlags.h"
#include "support/FakeGlobalHotkeyProvider.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillory;
using quillory::test::FakeGlobalHotkeyProvider;

namespace {

constexpr std::uint64_t option = ModifierFlags::option;
const QString hotkey = QStringLiteral("Hotkey");

class HotkeyManagerTest : public ::testing::Test {
protected:
    void SetUp() override { GlobalHotkeyProvider::setSystem(&provider); }
    void TearDown() override { GlobalHotkeyProvider::setSystem(nullptr); }

    // Records the callbacks of `manager` as "D" (down) and "U" (up).
    void watch(HotkeyManager& manager) {
        manager.onKeyDown = [this] { calls += 'D'; };
        manager.onKeyUp = [this] { calls += 'U'; };
    }

    test::VirtualScheduler sched;
    test::LogCapture logs;
    FakeGlobalHotkeyProvider provider;
    std::string calls;
};

struct Step {
    double at;   // seconds since the start of the case
    char action; // 'd' press, 'u' release
};

struct TapCase {
    const char* name;
    std::int64_t requiredTapCount;
    std::vector<Step> steps;
    std::string expected;
};

} // namespace

TEST_F(HotkeyManagerTest, TapCounting) {
    const std::vector<TapCase> cases{
        {"single tap fires on every press and release",
         1,
         {{0, 'd'}, {0.1, 'u'}, {0.2, 'd'}, {0.3, 'u'}},
         "DUDU"},
        {"single: release without a press still calls up", 1, {{0, 'u'}}, "U"},
        {"single: presses close together do not count taps",
         1,
         {{0, 'd'}, {0.05, 'u'}, {0.1, 'd'}, {0.15, 'u'}},
         "DUDU"},
        {"double within the window", 2, {{0, 'd'}, {0.1, 'u'}, {0.3, 'd'}, {0.35, 'u'}}, "DU"},
        {"double: first tap alone calls nothing", 2, {{0, 'd'}, {0.1, 'u'}}, ""},
        {"double: exactly 0.4 s apart starts again",
         2,
         {{0, 'd'}, {0.1, 'u'}, {0.4, 'd'}, {0.45, 'u'}, {0.7, 'd'}, {0.75, 'u'}},
         "DU"},
        {"double: too slow, then a quick pair",
         2,
         {{0, 'd'}, {0.1, 'u'}, {0.9, 'd'}, {1.0, 'u'}, {1.2, 'd'}, {1.3, 'u'}},
         "DU"},
        {"double: window is measured key-down to key-down",
         2,
         {{0, 'd'}, {0.35, 'u'}, {0.39, 'd'}, {0.5, 'u'}},
         "DU"},
        {"double: long hold after firing still releases",
         2,
         {{0, 'd'}, {0.1, 'u'}, {0.2, 'd'}, {3.0, 'u'}},
         "DU"},
        {"double: release resets, the next pair fires again",
         2,
         {{0, 'd'},
          {0.1, 'u'},
          {0.2, 'd'},
          {0.25, 'u'},
          {0.3, 'd'},
          {0.35, 'u'},
          {0.5, 'd'},
          {0.55, 'u'}},
         "DUDU"},
        {"triple within the window",
         3,
         {{0, 'd'}, {0.05, 'u'}, {0.2, 'd'}, {0.25, 'u'}, {0.4, 'd'}, {0.45, 'u'}},
         "DU"},
        {"triple: a gap restarts the count",
         3,
         {{0, 'd'}, {0.3, 'd'}, {0.75, 'd'}, {0.9, 'd'}, {1.0, 'd'}, {1.1, 'u'}},
         "DU"},
        {"triple: two taps are not enough", 3, {{0, 'd'}, {0.1, 'u'}, {0.2, 'd'}, {0.3, 'u'}}, ""},
        {"triple: a fourth tap after firing starts a new count",
         3,
         {{0, 'd'}, {0.1, 'd'}, {0.2, 'd'}, {0.25, 'u'}, {0.3, 'd'}, {0.35, 'u'}},
         "DU"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        HotkeyManager manager;
        watch(manager);
        manager.requiredTapCount = c.requiredTapCount;
        manager.registerHotkey(HotkeyKey::Space, option);
        double now = 0;
        for (const auto& step : c.steps) {
            sched.advanceSeconds(step.at - now);
            now = step.at;
            if (step.action == 'd')
                EXPECT_TRUE(provider.press(HotkeyKey::Space, option));
            else
                EXPECT_TRUE(provider.release(HotkeyKey::Space, option));
            sched.runPending();
        }
        sched.advanceSeconds(1.0);
        EXPECT_EQ(calls, c.expected);
    }
}

TEST_F(HotkeyManagerTest, MultiTapLogsDetectionAndTimeout) {
    HotkeyManager manager;
    watch(manager);
    manager.requiredTapCount = 2;
    manager.registerHotkey(HotkeyKey::K, option);

    provider.press(HotkeyKey::K, option);
    sched.advanceSeconds(0.39);
    EXPECT_FALSE(logs.contains(hotkey, LogLevel::Debug,
                               QStringLiteral("マルチタップタイムアウト: リセット")));
    sched.advanceSeconds(0.01);
    EXPECT_TRUE(logs.contains(hotkey, LogLevel::Debug,
                              QStringLiteral("マルチタップタイムアウト: リセット")));

    // After the timeout a press counts as a first tap again.
    provider.press(HotkeyKey::K, option);
    sched.advanceSeconds(0.2);
    provider.press(HotkeyKey::K, option);
    EXPECT_EQ(calls, "D");
    EXPECT_TRUE(logs.contains(hotkey, LogLevel::Debug,
                              QStringLiteral("マルチタップ検出: 2回タップ → アクション実行")));
}

TEST_F(HotkeyManagerTest, ManagersCountTheirOwnKeysWhenInterleaved) {
    HotkeyManager first;
    HotkeyManager second;
    std::string firstCalls;
    std::string secondCalls;
    first.onKeyDown = [&] { firstCalls += 'D'; };
    second.onKeyDown = [&] { secondCalls += 'D'; };
    first.requiredTapCount = 2;
    second.requiredTapCount = 2;
    first.registerHotkey(HotkeyKey::A, option);
    second.registerHotkey(HotkeyKey::B, option);

    provider.press(HotkeyKey::A, option);
    sched.advanceSeconds(0.1);
    provider.press(HotkeyKey::B, option);
    sched.advanceSeconds(0.1);
    provider.press(HotkeyKey::A, option);
    EXPECT_EQ(firstCalls, "D");
    EXPECT_EQ(secondCalls, "");
    sched.advanceSeconds(0.1);
    provider.press(HotkeyKey::B, option);
    EXPECT_EQ(secondCalls, "D");
}

TEST_F(HotkeyManagerTest, RegistrationFilter) {
    using F = ModifierFlags;
    const QString fnMessage =
        QStringLiteral("Fnキーはグローバルホットキーのmodifierとして使用できません。他のmodifier（⌘"
                       "、⌥、⌃、⇧）を使用してください。");
    const QString spaceMessage =
        QStringLiteral("Spaceキー単独でのホットキー登録は危険なためスキップします");
    const struct {
        const char* name;
        HotkeyKey key;
        std::uint64_t modifiers;
        std::optional<std::uint64_t> registered; // the kept modifiers, none when refused
        bool fnLogged;
        bool spaceLogged;
    } cases[] = {
        {"Space alone is refused", HotkeyKey::Space, 0, std::nullopt, false, true},
        {"Fn+Space logs both and is refused", HotkeyKey::Space, F::function, std::nullopt, true,
         true},
        {"Fn+Option+Space registers Option+Space", HotkeyKey::Space, F::function | F::option,
         F::option, true, false},
        {"Shift+Space is registered", HotkeyKey::Space, F::shift, F::shift, false, false},
        {"a key without modifiers is registered", HotkeyKey::A, 0, 0, false, false},
        {"Return without modifiers is registered", HotkeyKey::Return, 0, 0, false, false},
        {"lock and pad bits are dropped", HotkeyKey::V,
         F::control | F::command | F::capsLock | F::numericPad | F::help, F::control | F::command,
         false, false},
        {"Space with caps lock only counts as alone", HotkeyKey::Space, F::capsLock, std::nullopt,
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        HotkeyManager manager;
        manager.registerHotkey(HotkeyKey::X, F::command); // an earlier registration
        manager.registerHotkey(c.key, c.modifiers);
        const auto live = provider.live();
        if (c.registered) {
            ASSERT_EQ(live.size(), 1u);
            EXPECT_EQ(live[0], (FakeGlobalHotkeyProvider::Combination{c.key, *c.registered}));
            EXPECT_TRUE(manager.isRegistered());
        } else {
            // Refused: the earlier registration is gone as well.
            EXPECT_TRUE(live.empty());
            EXPECT_FALSE(manager.isRegistered());
        }
        EXPECT_EQ(logs.contains(hotkey, LogLevel::Error, fnMessage), c.fnLogged);
        EXPECT_EQ(logs.contains(hotkey, LogLevel::Error, spaceMessage), c.spaceLogged);
    }
}

TEST_F(HotkeyManagerTest, RegistrationLogsKeyModifiersAndTapCount) {
    HotkeyManager manager;
    manager.requiredTapCount = 2;
    manager.registerHotkey(HotkeyKey::V, ModifierFlags::control | ModifierFlags::command);
    EXPECT_TRUE(logs.contains(
        hotkey, LogLevel::Info,
        QStringLiteral("ホットキーを登録しました: V (modifiers=1310720, tapCount=2)")));
}

TEST_F(HotkeyManagerTest, RegisterResetsTapStateAndUnregisterRemoves) {
    HotkeyManager manager;
    watch(manager);
    manager.requiredTapCount = 2;
    manager.registerHotkey(HotkeyKey::Space, option);
    provider.press(HotkeyKey::Space, option);
    // Re-registering forgets the first tap.
    manager.registerHotkey(HotkeyKey::Space, option);
    sched.advanceSeconds(0.1);
    provider.press(HotkeyKey::Space, option);
    EXPECT_EQ(calls, "");
    EXPECT_EQ(provider.live().size(), 1u);

    manager.unregister();
    EXPECT_TRUE(provider.live().empty());
    EXPECT_FALSE(manager.isRegistered());
    EXPECT_FALSE(provider.press(HotkeyKey::Space, option));
}

TEST_F(HotkeyManagerTest, RefusedBySystemStaysHeldButInactive) {
    provider.refused.insert({HotkeyKey::Space, option});
    HotkeyManager manager;
    watch(manager);
    manager.registerHotkey(HotkeyKey::Space, option);
    ASSERT_NE(manager.registration(), nullptr);
    EXPECT_FALSE(manager.registration()->isActive());
    EXPECT_FALSE(logs.contains(QStringLiteral("Hotkey"), LogLevel::Info,
                               QStringLiteral("ホットキーを登録しました: Space (modifiers=524288, "
                                              "tapCount=1)")));
    EXPECT_FALSE(provider.press(HotkeyKey::Space, option));
    EXPECT_EQ(calls, "");
}

TEST_F(HotkeyManagerTest, DestroyingTheManagerRemovesRegistrationAndTimer) {
    auto manager = std::make_unique<HotkeyManager>();
    manager->requiredTapCount = 3;
    manager->registerHotkey(HotkeyKey::Space, option);
    provider.press(HotkeyKey::Space, option);
    EXPECT_EQ(sched.delayedCount(), 1u);
    manager.reset();
    EXPECT_TRUE(provider.live().empty());
    sched.advanceSeconds(1.0); // the cancelled timer must not touch the destroyed manager
    EXPECT_FALSE(logs.contains(hotkey, LogLevel::Debug,
                               QStringLiteral("マルチタップタイムアウト: リセット")));
}

TEST_F(HotkeyManagerTest, StoredShortcutTriples) {
    using F = ModifierFlags;
    const struct {
        const char* name;
        std::uint32_t keyCode;
        std::uint64_t modifiers;
        HotkeyKey fallback;
        std::optional<FakeGlobalHotkeyProvider::Combination> registered;
    } cases[] = {
        {"defaults: Option+Space", 49, F::option, HotkeyKey::Space,
         FakeGlobalHotkeyProvider::Combination{HotkeyKey::Space, F::option}},
        {"paste default: Control+Command+V", 9, F::control | F::command, HotkeyKey::V,
         FakeGlobalHotkeyProvider::Combination{HotkeyKey::V, F::control | F::command}},
        {"unknown code uses the fallback Space", 60, F::control, HotkeyKey::Space,
         FakeGlobalHotkeyProvider::Combination{HotkeyKey::Space, F::control}},
        {"unknown code uses the fallback V", 60, F::option, HotkeyKey::V,
         FakeGlobalHotkeyProvider::Combination{HotkeyKey::V, F::option}},
        {"code 0 with a modifier is the A key", 0, F::option, HotkeyKey::Space,
         FakeGlobalHotkeyProvider::Combination{HotkeyKey::A, F::option}},
        {"code 0 without modifiers is no shortcut", 0, 0, HotkeyKey::Space, std::nullopt},
        {"code 0 with only a lock bit is no shortcut", 0, F::capsLock, HotkeyKey::V, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        HotkeyManager manager;
        manager.registerHotkey(HotkeyKey::X, F::command); // held before
        manager.registerShortcut(c.keyCode, c.modifiers, 2, c.fallback);
        EXPECT_EQ(manager.requiredTapCount, 2);
        const auto live = provider.live();
        if (c.registered) {
            ASSERT_EQ(live.size(), 1u);
            EXPECT_EQ(live[0], *c.registered);
        } else {
            EXPECT_TRUE(live.empty());
            EXPECT_FALSE(manager.isRegistered());
            EXPECT_TRUE(logs.contains(hotkey, LogLevel::Info,
                                      QStringLiteral("ショートカットが未設定のため登録しません")));
        }
    }
}

TEST_F(HotkeyManagerTest, ScheduledShortcutsCoalesceToTheLastOfTheTurn) {
    using F = ModifierFlags;
    HotkeyManager manager;
    manager.registerShortcut(49, F::option, 1, HotkeyKey::Space);
    provider.history.clear();

    // A record assignment delivers the triple field by field.
    manager.scheduleShortcut(9, F::option, 1, HotkeyKey::Space);
    manager.scheduleShortcut(9, F::control | F::command, 1, HotkeyKey::Space);
    manager.scheduleShortcut(9, F::control | F::command, 2, HotkeyKey::Space);
    EXPECT_TRUE(provider.history.empty());
    sched.runPending();

    ASSERT_EQ(provider.history.size(), 1u);
    EXPECT_EQ(provider.history[0],
              (FakeGlobalHotkeyProvider::Combination{HotkeyKey::V, F::control | F::command}));
    EXPECT_EQ(manager.requiredTapCount, 2);
    EXPECT_EQ(provider.live().size(), 1u);

    // A direct registration drops what was scheduled.
    manager.scheduleShortcut(0, 0, 1, HotkeyKey::Space);
    manager.registerHotkey(HotkeyKey::M, F::shift);
    sched.runPending();
    ASSERT_EQ(provider.live().size(), 1u);
    EXPECT_EQ(provider.live()[0], (FakeGlobalHotkeyProvider::Combination{HotkeyKey::M, F::shift}));

    // So does destruction.
    {
        HotkeyManager gone;
        gone.scheduleShortcut(49, F::option, 1, HotkeyKey::Space);
    }
    provider.history.clear();
    sched.runPending();
    EXPECT_TRUE(provider.history.empty());
}

TEST_F(HotkeyManagerTest, HandlerMayUnregisterItsOwnManager) {
    HotkeyManager manager;
    manager.onKeyDown = [&] { manager.unregister(); };
    manager.registerHotkey(HotkeyKey::Q, option);
    EXPECT_TRUE(provider.press(HotkeyKey::Q, option));
    EXPECT_FALSE(manager.isRegistered());
}

TEST_F(HotkeyManagerTest, DefaultSettingsRegisterTheThreeDefaultShortcuts) {
    using F = ModifierFlags;
    const AppSettings& settings = AppSettings::defaults();
    HotkeyManager pushToTalk;
    HotkeyManager handsFree;
    HotkeyManager paste;
    pushToTalk.registerShortcut(settings.hotkeyKeyRaw, settings.hotkeyModifiersRaw,
                                settings.hotkeyTapCount, HotkeyKey::Space);
    handsFree.registerShortcut(settings.handsFreeHotkeyKeyRaw, settings.handsFreeHotkeyModifiersRaw,
                               settings.handsFreeHotkeyTapCount, HotkeyKey::Space);
    paste.registerShortcut(settings.lastTranscriptionHotkeyKeyRaw,
                           settings.lastTranscriptionHotkeyModifiersRaw,
                           settings.lastTranscriptionHotkeyTapCount, HotkeyKey::V);
    EXPECT_EQ(provider.live(), (std::vector<FakeGlobalHotkeyProvider::Combination>{
                                   {HotkeyKey::Space, F::control | F::option},
                                   {HotkeyKey::Space, F::control | F::command},
                                   {HotkeyKey::V, F::control | F::command},
                               }));
}
