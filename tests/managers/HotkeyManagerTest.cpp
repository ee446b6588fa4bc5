/*
 * Drives HotkeyManager through a fake global-hotkey provider and a virtual clock, checking how
 * presses become key-down and key-up callbacks and which combinations may be registered at all.
 * The fixture installs the fake provider as the system one for each case. provider.press and
 * release stand in for the system delivering a grabbed key and return whether a live registration
 * took it. Time passes only through sched, so multi-tap windows and timeouts are exact:
 * advanceSeconds moves the clock and runs what falls due, and runPending runs work already queued.
 * Callbacks are recorded as letters and compared as strings.
 */
#include "managers/HotkeyManager.h"
#include "models/AppSettings.h"
#include "models/HotkeyKeyTable.h"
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
    // Every manager built in a case registers through this provider; TearDown clears it so nothing
    // still points at the fixture's provider once it is destroyed.
    void SetUp() override { GlobalHotkeyProvider::setSystem(&provider); }
    void TearDown() override { GlobalHotkeyProvider::setSystem(nullptr); }

    // Records the callbacks of `manager` as "D" (down) and "U" (up).
    void watch(HotkeyManager& manager) {
        manager.onKeyDown = [this] { calls += 'D'; };
        manager.onKeyUp = [this] { calls += 'U'; };
    }

    test::VirtualScheduler sched;
    // Collects log lines by category and level; cases that check a line is absent clear it before
    // each sub-case.
    test::LogCapture logs;
    FakeGlobalHotkeyProvider provider;
    // Appended to by the handlers installed by watch; each sub-case clears it before building its
    // manager.
    std::string calls;
};

struct Step {
    double at;   // seconds since the start of the case
    char action; // 'd' press, 'u' release
};

// One scripted sequence: requiredTapCount is set on the manager before registration, and expected
// is the D/U string left after all steps plus one further second of time.
struct TapCase {
    const char* name;
    std::int64_t requiredTapCount;
    std::vector<Step> steps;
    std::string expected;
};

} // namespace

// Each case runs on a fresh manager registered for Option+Space. The tables show a multi-tap
// window of 0.4 s between key-downs: a press less than 0.4 s after the previous counted press adds
// a tap, and a press 0.4 s or more later starts over. When the count is reached, that press calls
// onKeyDown and its release calls onKeyUp, and the count starts again. For a multi-tap shortcut,
// releases of uncounted presses call nothing; a single-tap shortcut calls down and up on every
// press and release.
TEST_F(HotkeyManagerTest, TapCounting) {
    // Worked example, "exactly 0.4 s apart": 0.4 s after the tap at 0 the count has reset, the
    // press at 0.4 is a first tap, and the press at 0.7 is 0.3 s later, so it fires D and its
    // release at 0.75 gives U. In the triple "gap" case the presses at 0 and 0.3 are lost by the
    // time of 0.75, and then 0.75, 0.9 and 1.0 make three, so D fires at 1.0 and U follows at 1.1.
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
        // A new manager for each case, so no tap state carries over; it is destroyed at the end of
        // the iteration, which removes its registration before the next case registers.
        HotkeyManager manager;
        watch(manager);
        manager.requiredTapCount = c.requiredTapCount;
        manager.registerHotkey(HotkeyKey::Space, option);
        double now = 0;
        for (const auto& step : c.steps) {
            // Moves virtual time by the gap since the previous step, letting any multi-tap timeout
            // that falls due run before the next key event.
            sched.advanceSeconds(step.at - now);
            now = step.at;
            // Every scripted press and release must reach the live registration, so the provider's
            // answer is checked to be true.
            if (step.action == 'd')
                EXPECT_TRUE(provider.press(HotkeyKey::Space, option));
            else
                EXPECT_TRUE(provider.release(HotkeyKey::Space, option));
            // Runs whatever the key event queued before the next step advances the clock.
            sched.runPending();
        }
        // A trailing second lets an unfinished count time out before the comparison.
        sched.advanceSeconds(1.0);
        EXPECT_EQ(calls, c.expected);
    }
}

// The press handler goes to the registration of a single-tap shortcut, which calls it at the press
// itself, before the key-down; a multi-tap shortcut does not call it at all.
TEST_F(HotkeyManagerTest, APressHandlerRunsAtTheVeryPressOfASingleTapShortcut) {
    // Single tap: each of the two presses gives P, then D, and its release gives U. Double tap:
    // the second press comes 0.2 s after the first, inside the window, so it fires D and its
    // release U, and P never appears.
    const std::pair<std::int64_t, std::string> cases[] = {{1, "PDUPDU"}, {2, "DU"}};
    for (const auto& [taps, expected] : cases) {
        SCOPED_TRACE(taps);
        calls.clear();
        HotkeyManager manager;
        watch(manager);
        manager.onPress = [this] { calls += 'P'; };
        manager.requiredTapCount = taps;
        manager.registerHotkey(HotkeyKey::Space, option);
        for (int press = 0; press < 2; ++press) {
            provider.press(HotkeyKey::Space, option);
            sched.advanceSeconds(0.1);
            provider.release(HotkeyKey::Space, option);
            sched.advanceSeconds(0.1);
        }
        EXPECT_EQ(calls, expected);
    }
}

// A lone first tap of a double-tap shortcut arms one timeout. The reset line is logged 0.4 s after
// that press, and not at 0.39 s.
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
    // This press comes 0.2 s after the previous one, inside the window, so it fires and logs the
    // detection line.
    provider.press(HotkeyKey::K, option);
    EXPECT_EQ(calls, "D");
    EXPECT_TRUE(logs.contains(hotkey, LogLevel::Debug,
                              QStringLiteral("マルチタップ検出: 2回タップ → アクション実行")));
}

// Taps on A and B alternate 0.1 s apart. A's presses at 0 and 0.2 complete its double tap, and B's
// at 0.1 and 0.3 complete B's, so a press of one key neither adds to nor resets the other
// manager's count.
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

// Each sub-case first registers Command+X and then the combination under test, which replaces it:
// live holds at most one entry, and a refused combination leaves none. The Fn bit is stripped and
// logged, and lock, keypad and help bits are dropped, before the rules apply, so Fn+Space and
// caps-lock Space both fail as Space alone. Typing and editing keys need the control, option or
// command flag; function keys need none, and shift does not count.
TEST_F(HotkeyManagerTest, RegistrationFilter) {
    using F = ModifierFlags;
    const QString fnMessage =
        QStringLiteral("Fnキーはグローバルホットキーのmodifierとして使用できません。他のmodifier（⌘"
                       "、⌥、⌃、⇧）を使用してください。");
    const QString spaceMessage =
        QStringLiteral("Spaceキー単独でのホットキー登録は危険なためスキップします");
    const auto typingMessage = [](const char* combination) {
        return QStringLiteral("%1 はCtrl・Alt・Superのいずれもないため、他のアプリでのキー入力を"
                              "妨げないよう登録しません")
            .arg(QString::fromUtf8(combination));
    };
    const struct {
        const char* name;
        HotkeyKey key;
        std::uint64_t modifiers;
        std::optional<std::uint64_t> registered; // the kept modifiers, none when refused
        bool fnLogged;
        bool spaceLogged;
        const char* typingLogged; // the combination named by the typing-key message
    } cases[] = {
        {"Space alone is refused", HotkeyKey::Space, 0, std::nullopt, false, true, nullptr},
        {"Fn+Space logs both and is refused", HotkeyKey::Space, F::function, std::nullopt, true,
         true, nullptr},
        {"Fn+Option+Space registers Option+Space", HotkeyKey::Space, F::function | F::option,
         F::option, true, false, nullptr},
        {"lock and pad bits are dropped", HotkeyKey::V,
         F::control | F::command | F::capsLock | F::numericPad | F::help, F::control | F::command,
         false, false, nullptr},
        {"Space with caps lock only counts as alone", HotkeyKey::Space, F::capsLock, std::nullopt,
         false, true, nullptr},
        // A grab without Ctrl, Alt or Super takes typing and editing keys from every application.
        {"a letter alone is refused", HotkeyKey::A, 0, std::nullopt, false, false, "A"},
        {"Return alone is refused", HotkeyKey::Return, 0, std::nullopt, false, false, "Return"},
        {"Shift types capitals: Shift+K is refused", HotkeyKey::K, F::shift, std::nullopt, false,
         false, "Shift + K"},
        {"Shift+Space is refused", HotkeyKey::Space, F::shift, std::nullopt, false, false,
         "Shift + Space"},
        {"an arrow alone is refused", HotkeyKey::Left, 0, std::nullopt, false, false, "Left"},
        {"F9 alone is registered", HotkeyKey::F9, 0, 0, false, false, nullptr},
        {"Shift+F20 is registered", HotkeyKey::F20, F::shift, F::shift, false, false, nullptr},
        {"Super+1 is registered", HotkeyKey::Digit1, F::command, F::command, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        HotkeyManager manager;
        manager.registerHotkey(HotkeyKey::X, F::command); // an earlier registration
        manager.registerHotkey(c.key, c.modifiers);
        // Read after the second registration: the combinations the provider holds now.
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
        // A null combination skips this check rather than asserting that the message is absent.
        if (c.typingLogged) {
            EXPECT_TRUE(logs.contains(hotkey, LogLevel::Error, typingMessage(c.typingLogged)));
        }
    }
}

// Registering Control+Command+V with two taps logs the key name, the raw modifier bits in decimal
// and the tap count at Info level.
TEST_F(HotkeyManagerTest, RegistrationLogsKeyModifiersAndTapCount) {
    HotkeyManager manager;
    manager.requiredTapCount = 2;
    manager.registerHotkey(HotkeyKey::V, ModifierFlags::control | ModifierFlags::command);
    EXPECT_TRUE(logs.contains(
        hotkey, LogLevel::Info,
        QStringLiteral("ホットキーを登録しました: V (modifiers=1310720, tapCount=2)")));
}

// Re-registering the same combination clears the pending first tap, so the press 0.1 s later is
// only a first tap again and nothing fires. The provider still holds one entry, not two.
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

    // After unregister the provider holds nothing, and a press finds no taker, so press returns
    // false.
    manager.unregister();
    EXPECT_TRUE(provider.live().empty());
    EXPECT_FALSE(manager.isRegistered());
    EXPECT_FALSE(provider.press(HotkeyKey::Space, option));
}

// A combination the system refuses still leaves a registration object on the manager, but an
// inactive one: the success line is not logged and a press reaches nobody.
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

// With three taps needed, the first press arms one delayed task. Destroying the manager must both
// drop the combination from the provider and cancel that task, so advancing past the timeout logs
// nothing.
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

// registerShortcut turns a stored key code into a HotkeyKey through the key table. It then applies
// the same filters as registerHotkey, plus two of its own: an unset shortcut and the paste chords.
// The tap count is stored even when nothing is registered. Where nothing is, the earlier Command+X
// registration is gone and the provider was handed no combination at all, so the refusal comes
// before any registration is attempted.
TEST_F(HotkeyManagerTest, StoredShortcutTriples) {
    using F = ModifierFlags;
    using C = FakeGlobalHotkeyProvider::Combination;
    const struct {
        const char* name;
        std::uint32_t keyCode;
        std::uint64_t modifiers;
        std::optional<C> registered;
        const char* logged; // Hotkey log line when nothing is registered
    } cases[] = {
        {"Option+Space", 49, F::option, C{HotkeyKey::Space, F::option}, nullptr},
        {"Control+Command+V", 9, F::control | F::command, C{HotkeyKey::V, F::control | F::command},
         nullptr},
        // Keys beyond the first 29 are registered as themselves, never as Space or V.
        {"Control+F5", 96, F::control, C{HotkeyKey::F5, F::control}, nullptr},
        {"Control+1", 18, F::control, C{HotkeyKey::Digit1, F::control}, nullptr},
        {"Option+Tab", 48, F::option, C{HotkeyKey::Tab, F::option}, nullptr},
        {"Control+Keypad 7", 89, F::control, C{HotkeyKey::Keypad7, F::control}, nullptr},
        {"F9 alone", 101, 0, C{HotkeyKey::F9, 0}, nullptr},
        {"code 0 with a modifier is the A key", 0, F::option, C{HotkeyKey::A, F::option}, nullptr},
        {"a code without a key registers nothing", 60, F::control, std::nullopt,
         "キーコード 60 に対応するキーがないため、ショートカットを登録しません"},
        {"nor does a code above the table", 200, F::option, std::nullopt,
         "キーコード 200 に対応するキーがないため、ショートカットを登録しません"},
        {"nor does a code the table lacks", 10, F::control, std::nullopt,
         "キーコード 10 に対応するキーがないため、ショートカットを登録しません"},
        // The program's paste chords, stored before a capture refused them, would take paste
        // from every application.
        {"Control+V is not taken", 9, F::control, std::nullopt,
         "Ctrl + V は貼り付けに使うため、ショートカットとして登録しません"},
        {"nor is Control+Shift+V", 9, F::control | F::shift, std::nullopt,
         "Ctrl + Shift + V は貼り付けに使うため、ショートカットとして登録しません"},
        {"Control+Option+V is", 9, F::control | F::option, C{HotkeyKey::V, F::control | F::option},
         nullptr},
        {"code 0 without modifiers is no shortcut", 0, 0, std::nullopt,
         "ショートカットが未設定のため登録しません"},
        {"code 0 with only a lock bit is no shortcut", 0, F::capsLock, std::nullopt,
         "ショートカットが未設定のため登録しません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        HotkeyManager manager;
        manager.registerHotkey(HotkeyKey::X, F::command); // held before
        // Cleared after the earlier registration, so history shows only what registerShortcut
        // hands the provider.
        provider.history.clear();
        manager.registerShortcut(c.keyCode, c.modifiers, 2);
        EXPECT_EQ(manager.requiredTapCount, 2);
        const auto live = provider.live();
        if (c.registered) {
            ASSERT_EQ(live.size(), 1u);
            EXPECT_EQ(live[0], *c.registered);
        } else {
            EXPECT_TRUE(live.empty());
            EXPECT_TRUE(provider.history.empty());
            EXPECT_FALSE(manager.isRegistered());
            // The logged line names either the raw key code that has no key or the refused paste
            // chord.
            EXPECT_TRUE(logs.messages(hotkey).contains(QString::fromUtf8(c.logged)));
        }
    }
}

// scheduleShortcut defers registration to a queued task, and calls made in the same turn collapse
// into one. Only the last triple is registered, once, with its tap count, as history and
// requiredTapCount show. A direct registerHotkey, or the manager's destruction, drops the
// scheduled triple, so the queued task does nothing.
TEST_F(HotkeyManagerTest, ScheduledShortcutsCoalesceToTheLastOfTheTurn) {
    using F = ModifierFlags;
    HotkeyManager manager;
    manager.registerShortcut(49, F::option, 1);
    provider.history.clear();

    // A record assignment delivers the triple field by field.
    manager.scheduleShortcut(9, F::option, 1);
    manager.scheduleShortcut(9, F::control | F::command, 1);
    manager.scheduleShortcut(9, F::control | F::command, 2);
    EXPECT_TRUE(provider.history.empty());
    // Runs the one queued task; before it, the provider has seen no combination.
    sched.runPending();

    ASSERT_EQ(provider.history.size(), 1u);
    EXPECT_EQ(provider.history[0],
              (FakeGlobalHotkeyProvider::Combination{HotkeyKey::V, F::control | F::command}));
    EXPECT_EQ(manager.requiredTapCount, 2);
    EXPECT_EQ(provider.live().size(), 1u);

    // A direct registration drops what was scheduled.
    manager.scheduleShortcut(0, 0, 1);
    manager.registerHotkey(HotkeyKey::M, F::control | F::shift);
    // Had the scheduled unset shortcut run, it would have left nothing registered, so M still
    // being live shows it was dropped.
    sched.runPending();
    ASSERT_EQ(provider.live().size(), 1u);
    EXPECT_EQ(provider.live()[0],
              (FakeGlobalHotkeyProvider::Combination{HotkeyKey::M, F::control | F::shift}));

    // So does destruction.
    {
        HotkeyManager gone;
        gone.scheduleShortcut(49, F::option, 1);
    }
    // Cleared so that any registration by the destroyed manager's task would show up here.
    provider.history.clear();
    sched.runPending();
    EXPECT_TRUE(provider.history.empty());
}

// A key-down handler may call unregister on the manager whose registration is delivering the
// press. The press is still reported as taken, and the manager ends unregistered.
TEST_F(HotkeyManagerTest, HandlerMayUnregisterItsOwnManager) {
    HotkeyManager manager;
    manager.onKeyDown = [&] { manager.unregister(); };
    manager.registerHotkey(HotkeyKey::Q, option);
    EXPECT_TRUE(provider.press(HotkeyKey::Q, option));
    EXPECT_FALSE(manager.isRegistered());
}

// The three default shortcuts must each pass the filters and take distinct combinations. live
// lists them in registration order, and each is matched against its setting's key code through the
// key table.
TEST_F(HotkeyManagerTest, DefaultSettingsRegisterTheThreeDefaultShortcuts) {
    const AppSettings& settings = AppSettings::defaults();
    HotkeyManager pushToTalk;
    HotkeyManager handsFree;
    HotkeyManager paste;
    pushToTalk.registerShortcut(settings.hotkeyKeyRaw, settings.hotkeyModifiersRaw,
                                settings.hotkeyTapCount);
    handsFree.registerShortcut(settings.handsFreeHotkeyKeyRaw, settings.handsFreeHotkeyModifiersRaw,
                               settings.handsFreeHotkeyTapCount);
    paste.registerShortcut(settings.lastTranscriptionHotkeyKeyRaw,
                           settings.lastTranscriptionHotkeyModifiersRaw,
                           settings.lastTranscriptionHotkeyTapCount);
    const auto combination = [](std::uint32_t code, std::uint64_t modifiers) {
        return FakeGlobalHotkeyProvider::Combination{*HotkeyKeyTable::key(code), modifiers};
    };
    EXPECT_EQ(provider.live(),
              (std::vector<FakeGlobalHotkeyProvider::Combination>{
                  combination(settings.hotkeyKeyRaw, settings.hotkeyModifiersRaw),
                  combination(settings.handsFreeHotkeyKeyRaw, settings.handsFreeHotkeyModifiersRaw),
                  combination(settings.lastTranscriptionHotkeyKeyRaw,
                              settings.lastTranscriptionHotkeyModifiersRaw),
              }));
}

// Managers scheduled in one turn let their old combinations go before any takes a new one, so
// two shortcuts can trade combinations even where the system gives each to one registration.
TEST_F(HotkeyManagerTest, ShortcutsTradingCombinationsInOneTurnBothHoldTheirNewOnes) {
    using F = ModifierFlags;
    // With this set, the fake provider refuses a combination that another registration already
    // holds.
    provider.oneRegistrationPerCombination = true;
    HotkeyManager first;
    HotkeyManager second;
    HotkeyManager third;
    first.registerShortcut(40, F::control | F::option, 1);  // Ctrl+Alt+K
    second.registerShortcut(38, F::control | F::option, 1); // Ctrl+Alt+J
    third.registerShortcut(37, F::control | F::option, 1);  // Ctrl+Alt+L

    // A rotation, scheduled field by field as a record assignment delivers it.
    first.scheduleShortcut(38, F::control, 1);
    // Replaces the Ctrl+J triple from the previous field in the same turn.
    first.scheduleShortcut(38, F::control | F::option, 1);
    second.scheduleShortcut(37, F::control | F::option, 1);
    third.scheduleShortcut(40, F::control | F::option, 1);
    // The rotation moves first to J, second to L and third to K, and each target is held by
    // another manager until the queued tasks run. Every manager ending active shows all old
    // combinations were released before any new one was taken.
    sched.runPending();

    for (const HotkeyManager* manager : {&first, &second, &third}) {
        ASSERT_TRUE(manager->registration());
        EXPECT_TRUE(manager->registration()->isActive());
    }
    // Each new combination is live and reaches a registration.
    EXPECT_TRUE(provider.press(HotkeyKey::J, F::control | F::option));
    EXPECT_TRUE(provider.press(HotkeyKey::L, F::control | F::option));
    EXPECT_TRUE(provider.press(HotkeyKey::K, F::control | F::option));
    EXPECT_EQ(provider.live().size(), 3u);
}
