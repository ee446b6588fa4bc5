// The two resets of the settings window with push-to-talk and hands-free on each other's default,
// in the running program on a private X display: afterwards the program holds all three default
// shortcuts. Each reset writes the shortcuts one after the other, so the first to be registered
// finds its new combination in the other's old grab unless every old grab goes first. A row's
// reset refused for a default another row holds leaves the program holding the row's shortcut.
#include "app/QuilloryApplication.h"
#include "coordinators/FakePorts.h"
#include "managers/HistoryManager.h"
#include "managers/TrayMenuManager.h"
#include "models/AppSettings.h"
#include "models/HotkeyKeyTable.h"
#include "models/ModifierFlags.h"
#include "models/SettingsManager.h"
#include "models/ShortcutSlot.h"
#include "platform/X11KeyMapping.h"
#include "support/FakeStreamingRecognizer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "views/MainSettingsPageViewModel.h"
#include "views/SettingsPageServices.h"
#include "views/ShortcutInputViewModel.h"
#include "views/ShortcutsPageViewModel.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <dlfcn.h>

#include "support/XTestKeyboard.h"

using namespace quillory;

namespace {

class ShortcutResetsX11 : public ::testing::Test {
protected:
    void SetUp() override {
        // Mesa's software renderer (the pill draws through it) stays loaded so that the leak
        // checker can name it.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
        // The system recogniser would load its model at start; nothing here dictates.
        StreamingRecognizer::setProvider(std::make_shared<FakeStreamingRecognizerProvider>());
    }
    void TearDown() override {
        if (application)
            application->shutdown();
        application.reset();
        StreamingRecognizer::setProvider(nullptr);
        // Objects the program handed to deleteLater() go before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Whether a client of the display holds `slot`'s combination in `settings` (this test's own
    // attempt to grab it fails).
    bool isHeld(ShortcutSlot slot, const AppSettings& settings) {
        const ShortcutTriple t = shortcutTriple(slot, settings);
        const KeySym keysym = X11KeyMapping::keysym(*HotkeyKeyTable::key(t.keyCode));
        const unsigned int mask = X11KeyMapping::modifierMask(t.modifiers);
        if (!keyboard.grab(keysym, mask))
            return true;
        keyboard.ungrab(keysym, mask);
        return false;
    }

    // The program with push-to-talk and hands-free trading their defaults, once it holds them.
    void launchSwapped() {
        const AppSettings& d = AppSettings::defaults();
        for (const ShortcutSlot slot : allShortcutSlots)
            heldElsewhere[static_cast<int>(slot)] = isHeld(slot, d);
        launch([&](AppSettings& s) {
            s.hotkeyKeyRaw = d.handsFreeHotkeyKeyRaw;
            s.hotkeyModifiersRaw = d.handsFreeHotkeyModifiersRaw;
            s.handsFreeHotkeyKeyRaw = d.hotkeyKeyRaw;
            s.handsFreeHotkeyModifiersRaw = d.hotkeyModifiersRaw;
        });
    }

    // The program on the stored settings changed by `edit`, once it holds all three shortcuts.
    void launch(const std::function<void(AppSettings&)>& edit) {
        application = std::make_shared<QuilloryApplication>(
            [this] {
                auto fake = std::make_unique<test::FakeWhisperRecognizer>(journal);
                fake->loaded = false;
                return fake;
            },
            &history);
        application->settingsManager().update([&](AppSettings& s) {
            s = AppSettings::defaults();
            edit(s);
            s.automaticallyCheckForUpdates = false;
        });
        application->start();
        const AppSettings launched = application->settingsManager().settings();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const ShortcutSlot slot : allShortcutSlots) {
                    if (!isHeld(slot, launched))
                        return false;
                }
                return true;
            },
            5000));
    }

    // Every default combination that no other client held is ours after `reset`.
    void expectAllThreeRegisteredAfter(const std::function<void()>& reset) {
        logs.clear();
        reset();
        const AppSettings& d = AppSettings::defaults();
        for (const ShortcutSlot slot : allShortcutSlots)
            ASSERT_EQ(shortcutTriple(slot, application->settingsManager().settings()),
                      shortcutTriple(slot, d));
        // The two traded shortcuts are registered together at the end of the turn, or one waits
        // for the other's old grab and takes it over; a refused one logs neither line.
        const auto registered = [&](ShortcutSlot slot) {
            const ShortcutTriple t = shortcutTriple(slot, d);
            const QString key = hotkeyKeyDisplayName(*HotkeyKeyTable::key(t.keyCode));
            const std::uint64_t modifiers = t.modifiers & ModifierFlags::hotkeyMask;
            const QString hotkey = QStringLiteral("Hotkey");
            return logs.contains(hotkey, LogLevel::Info,
                                 QStringLiteral("ホットキーを登録しました: %1 (modifiers=%2, "
                                                "tapCount=%3)")
                                     .arg(key)
                                     .arg(modifiers)
                                     .arg(t.tapCount)) ||
                   logs.contains(hotkey, LogLevel::Info,
                                 QStringLiteral("ホットキー %1 (modifiers=%2) の解除を待っていた"
                                                "登録が有効になりました")
                                     .arg(key)
                                     .arg(modifiers));
        };
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const ShortcutSlot slot :
                     {ShortcutSlot::PushToTalk, ShortcutSlot::HandsFree}) {
                    if (!heldElsewhere[static_cast<int>(slot)] && !registered(slot))
                        return false;
                }
                return true;
            },
            5000))
            << logs.lines().join(QLatin1Char('\n')).toStdString();
        for (const ShortcutSlot slot : allShortcutSlots) {
            SCOPED_TRACE(shortcutTitle(slot).toStdString());
            if (heldElsewhere[static_cast<int>(slot)])
                continue; // a desktop that keeps the combination for itself
            EXPECT_TRUE(isHeld(slot, d));
        }
    }

    test::LogCapture logs;
    test::XTestKeyboard keyboard;
    test::Journal journal;
    HistoryManager history{test::TestEnvironment::makeFolder("resets-history")};
    std::shared_ptr<QuilloryApplication> application;
    bool heldElsewhere[3] = {};
};

} // namespace

TEST_F(ShortcutResetsX11, ShortcutsPageResetWithSwappedShortcutsLeavesAllThreeRegistered) {
    ASSERT_NO_FATAL_FAILURE(launchSwapped());
    ShortcutsPageViewModel page;
    page.setSettingsManager(&application->settingsManager());
    expectAllThreeRegisteredAfter([&] { page.resetToDefaults(); });
}

TEST_F(ShortcutResetsX11, GeneralPageResetWithSwappedShortcutsLeavesAllThreeRegistered) {
    ASSERT_NO_FATAL_FAILURE(launchSwapped());
    SettingsPageServices services(application->settingsManager());
    MainSettingsPageViewModel page;
    page.setServices(&services);
    expectAllThreeRegisteredAfter([&] { page.resetToDefaults(); });
}

// Push-to-talk's own default is taken by hands-free: the push-to-talk row's "デフォルトに戻す" is
// refused, and push-to-talk stays on F9, still ours, as the tray says.
TEST_F(ShortcutResetsX11, ARefusedRowResetKeepsTheWorkingShortcut) {
    const AppSettings& d = AppSettings::defaults();
    ASSERT_NO_FATAL_FAILURE(launch([&](AppSettings& s) {
        s.hotkeyKeyRaw = 101; // F9
        s.hotkeyModifiersRaw = 0;
        s.handsFreeHotkeyKeyRaw = d.hotkeyKeyRaw;
        s.handsFreeHotkeyModifiersRaw = d.hotkeyModifiersRaw;
    }));
    const AppSettings before = application->settingsManager().settings();
    ShortcutInputViewModel row;
    row.setSettingsManager(&application->settingsManager());
    row.setField(QStringLiteral("hotkey"));
    row.setTitle(shortcutTitle(ShortcutSlot::PushToTalk));
    row.resetToDefault();
    EXPECT_EQ(row.refusalMessage(), QStringLiteral("「ハンズフリー録音」で使用中です"));
    // What a change would do happens on the next turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(application->settingsManager().settings(), before);
    EXPECT_TRUE(isHeld(ShortcutSlot::PushToTalk, before));
    EXPECT_EQ(application->trayMenuManager()->shortcutMenuItem()->text(),
              QStringLiteral("F9 を押しながら話す"));
}
