// The status menu: its rows, caption, language and microphone submenus with their ticks, the
// commands and their listener calls, and the recording look of the status item.
#include "managers/TrayMenuManager.h"
#include "models/AppSettings.h"
#include "models/SupportedLanguage.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"
#include "views/Appearance.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

#include <gtest/gtest.h>

using namespace quillory;

namespace {

// Status item that writes each call as one line into the fixture's events list, so tests can
// compare the exact order of what the manager asked of it; hasButton reports the flag it was built
// with.
class FakeStatusItem : public StatusItem {
public:
    explicit FakeStatusItem(bool button, QStringList* events)
        : button_(button)
        , events_(events) {}
    bool hasButton() const override { return button_; }
    // One line per call, e.g. "image waveform 14 Quillory" as setup is expected to produce.
    void setImage(const QString& symbol, double size, const QString& description) override {
        *events_ << QStringLiteral("image %1 %2 %3").arg(symbol).arg(size).arg(description);
    }
    // A tint is written as QColor::name(), the "#rrggbb" form; clearing it writes "tint none".
    void setContentTint(std::optional<QColor> tint) override {
        *events_ << (tint ? QStringLiteral("tint %1").arg(tint->name())
                          : QStringLiteral("tint none"));
    }
    // A null menu is recorded as "menu none", so clearing the menu can be told apart from setting
    // one.
    void setMenu(QMenu* menu) override {
        *events_ << (menu ? QStringLiteral("menu") : QStringLiteral("menu none"));
    }
    void showMessage(const QString& title, const QString& message) override {
        *events_ << QStringLiteral("message %1: %2").arg(title, message);
    }

private:
    bool button_;
    // Not owned: it points at the fixture's events list, which is declared before the manager and
    // so outlives every item the manager's factory makes.
    QStringList* events_;
};

// Hears the menu's requests while it lives.
class MenuListener : public QObject {
public:
    // Requests in the order they came, each written as the request word plus its argument, e.g.
    // "language fr".
    QStringList calls;
    // Runs after the call has been recorded, while the manager is still inside its signal, so a
    // test can check the manager's state at the moment it emits.
    std::function<void()> onCall;
    void record(const QString& call) {
        calls << call;
        if (onCall)
            onCall();
    }
    // Each connection uses this listener as its context object, so Qt drops them all when the
    // listener is destroyed; WithoutALiveDelegateCommandsOnlyTickAndLog relies on that.
    void listenTo(TrayMenuManager& menu) {
        connect(&menu, &TrayMenuManager::settingsRequested, this,
                [this] { record(QStringLiteral("settings")); });
        connect(&menu, &TrayMenuManager::historyRequested, this,
                [this] { record(QStringLiteral("history")); });
        connect(&menu, &TrayMenuManager::languageChosen, this,
                [this](const QString& code) { record(QStringLiteral("language ") + code); });
        connect(&menu, &TrayMenuManager::microphoneChosen, this,
                [this](const QString& id) { record(QStringLiteral("microphone ") + id); });
        connect(&menu, &TrayMenuManager::updateCheckRequested, this,
                [this] { record(QStringLiteral("updates")); });
        connect(&menu, &TrayMenuManager::pasteLastTranscriptionRequested, this,
                [this] { record(QStringLiteral("paste")); });
        connect(&menu, &TrayMenuManager::quitRequested, this,
                [this] { record(QStringLiteral("quit")); });
    }
};

// The default entry (flag true) shares its name with device "41". The ampersand in the third name
// has to appear doubled in the menu titles, as Qt's mnemonic escape.
const std::vector<AudioInputDevice> kDevices = {
    {QStringLiteral("default"), QStringLiteral("Built-in Microphone"), true},
    {QStringLiteral("41"), QStringLiteral("Built-in Microphone"), false},
    {QStringLiteral("57"), QStringLiteral("USB Mic & Co"), false},
};

class TrayMenuManagerTest : public ::testing::Test {
protected:
    // The factory reads hasButton when the manager calls it, not when the fixture is built, so a
    // test may change the flag before setUp. The second callback supplies the recording tint,
    // which RecordingLookIsQueuedAndAppliedInOrder compares against systemRed.
    TrayMenuManagerTest()
        : manager([this] { return std::make_unique<FakeStatusItem>(hasButton, &events); },
                  [] { return Appearance::shared().systemRed(); }) {
        listener->listenTo(manager);
    }

    // The shortcut 49 with 0x80000 is expected to read "Alt + Space" in the caption row.
    // runPending is needed because the microphone submenu stays empty until deferred work runs
    // (see MicrophoneSubmenuIsFilledAfterSetupAndRebuiltWhole).
    void setUp(const QString& language = QStringLiteral("ja"),
               const QString& microphone = QStringLiteral("default")) {
        manager.setDeviceListSource([] { return kDevices; });
        manager.setup(language, microphone, 49, 0x80000);
        scheduler.runPending();
    }
    // Compares only the text before the first tab, because items that show a key equivalent carry
    // "\t" plus the shortcut in their text. It searches top-level items only and returns nullptr
    // when none matches.
    QAction* action(const QString& title) const {
        for (QAction* a : manager.menu()->actions()) {
            if (a->text().section(u'\t', 0, 0) == title)
                return a;
        }
        return nullptr;
    }
    // Separators appear as "—", so one list comparison checks both the order and the grouping of a
    // menu.
    static QStringList titles(const QMenu* menu) {
        QStringList list;
        for (const QAction* a : menu->actions())
            list << (a->isSeparator() ? QStringLiteral("—") : a->text());
        return list;
    }
    // Returns the data of each checked item, i.e. language codes or microphone ids, in menu order.
    static QStringList ticked(const QMenu* menu) {
        QStringList list;
        for (const QAction* a : menu->actions()) {
            if (a->isChecked())
                list << a->data().toString();
        }
        return list;
    }

    // Holds the manager's deferred work until a test calls runPending; several tests check that
    // nothing happens before that call.
    test::VirtualScheduler scheduler;
    QStringList events;
    bool hasButton = true;
    // A shared_ptr, so a test can reset it, destroying the listener and with it its connections.
    std::shared_ptr<MenuListener> listener = std::make_shared<MenuListener>();
    // Declared last: the factory and the listenTo call in the constructor use events, hasButton
    // and listener, which are already built by then.
    TrayMenuManager manager;
};

} // namespace

TEST_F(TrayMenuManagerTest, FieldsStartAsDocumentedAndNothingExistsBeforeSetup) {
    EXPECT_EQ(manager.currentLanguageCode(), QStringLiteral("ja"));
    EXPECT_EQ(manager.currentMicrophoneId(), QStringLiteral("default"));
    // The settings' default push-to-talk shortcut until setup says otherwise.
    EXPECT_EQ(manager.currentHotkeyKeyCode(), AppSettings::defaults().hotkeyKeyRaw);
    EXPECT_EQ(manager.currentHotkeyModifiers(), AppSettings::defaults().hotkeyModifiersRaw);
    EXPECT_EQ(manager.currentHotkeyTapCount(), 1);
    EXPECT_EQ(manager.normalIcon(), QStringLiteral("waveform"));
    EXPECT_EQ(manager.recordingIcon(), QStringLiteral("waveform"));
    // Neither the menu nor the status item exists until setup runs.
    EXPECT_EQ(manager.menu(), nullptr);
    EXPECT_EQ(manager.statusItem(), nullptr);

    // Updates before setup change no menu.
    test::LogCapture logs;
    // Before setup there is no menu to change: the shortcut is still stored, and only the UI debug
    // line is logged, with nothing under Settings.
    manager.updateMicrophoneList(kDevices);
    manager.updateShortcutDisplay(9, 0x140000);
    EXPECT_EQ(manager.currentHotkeyKeyCode(), 9u);
    EXPECT_TRUE(logs.messages(QStringLiteral("Settings")).isEmpty());
    EXPECT_TRUE(logs.contains(
        QStringLiteral("UI"), LogLevel::Debug,
        QStringLiteral("ショートカット表示を更新: Ctrl + Super + V を押しながら話す")));
}

TEST_F(TrayMenuManagerTest, SetupBuildsTheStatusItemAndTheMenuRows) {
    test::LogCapture logs;
    setUp();
    // Setup asks for exactly the image and then the menu, with no tint.
    EXPECT_EQ(events,
              QStringList({QStringLiteral("image waveform 14 Quillory"), QStringLiteral("menu")}));
    EXPECT_TRUE(logs.contains(QStringLiteral("UI"), LogLevel::Info,
                              QStringLiteral("TrayMenuManager セットアップ完了")));

    // key holds an empty QVariant for items without a key equivalent; key and modifiers are
    // compared with the action's "keyEquivalent" and "keyEquivalentModifiers" properties.
    struct Row {
        const char* title; // "—" for a separator
        bool enabled;
        QVariant key; // the stored key code of its key equivalent
        qulonglong modifiers;
        bool submenu;
    };
    // Fourteen rows. Their titles show how the stored pairs read: 9 with 0x140000 is "Ctrl + Super
    // + V", 43 with 0x100000 is "Super + ,", 12 with 0x100000 is "Super + Q".
    const Row rows[] = {
        {"Quillory - Voice to Text", false, {}, 0, false},
        {"—", true, {}, 0, false},
        {"Alt + Space を押しながら話す", false, {}, 0, false},
        {"—", true, {}, 0, false},
        {"最後の文字起こしを貼り付け\tCtrl + Super + V", true, 9u, 0x140000, false},
        {"履歴を表示", true, {}, 0, false},
        {"—", true, {}, 0, false},
        {"言語", true, {}, 0, true},
        {"マイク", true, {}, 0, true},
        {"—", true, {}, 0, false},
        {"アップデートを確認...", true, {}, 0, false},
        {"設定...\tSuper + ,", true, 43u, 0x100000, false},
        {"—", true, {}, 0, false},
        {"Quilloryを完全に終了\tSuper + Q", true, 12u, 0x100000, false},
    };
    const QList<QAction*> actions = manager.menu()->actions();
    // Asserting the count first keeps the indexed loop from reading past either list.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(rows)));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // One-based row number, so a failure names the row in the table.
        SCOPED_TRACE(i + 1);
        const Row& row = rows[i];
        const QAction* a = actions[static_cast<qsizetype>(i)];
        if (QString::fromUtf8(row.title) == QStringLiteral("—")) {
            EXPECT_TRUE(a->isSeparator());
            continue;
        }
        EXPECT_EQ(a->text(), QString::fromUtf8(row.title));
        EXPECT_EQ(a->isEnabled(), row.enabled);
        EXPECT_EQ(a->menu() != nullptr, row.submenu);
        EXPECT_EQ(a->property("keyEquivalent"), row.key);
        EXPECT_EQ(a->property("keyEquivalentModifiers").toULongLong(), row.modifiers);
    }
    // Index 2 is the caption row and index 8 the microphone row, as in the table above.
    EXPECT_EQ(manager.shortcutMenuItem(), actions[2]);
    EXPECT_EQ(manager.microphoneSubmenu(), actions[8]->menu());
}

// Without a button, only the menu is attached: neither the icon nor the recording tint is applied.
TEST_F(TrayMenuManagerTest, StatusItemWithoutButtonStillGetsItsMenu) {
    hasButton = false;
    setUp();
    manager.setRecordingState(true);
    scheduler.runPending();
    EXPECT_EQ(events, QStringList{QStringLiteral("menu")});
}

TEST_F(TrayMenuManagerTest, LanguageSubmenuListsAutoThePrimariesAndTheOthers) {
    setUp(QStringLiteral("en"));
    // Row 7 of the main menu is the language submenu.
    QMenu* languages = manager.menu()->actions()[7]->menu();
    const QStringList top = titles(languages);
    // Eight entries: auto-detect, separator, four primary languages, separator and the submenu of
    // the others.
    ASSERT_EQ(top.size(), 8);
    EXPECT_EQ(top.mid(0, 7),
              QStringList({QStringLiteral("Auto-Detect - 自動検出"), QStringLiteral("—"),
                           QStringLiteral("Japanese - 日本語"), QStringLiteral("English"),
                           QStringLiteral("Mandarin - 普通话"), QStringLiteral("Korean - 한국어"),
                           QStringLiteral("—")}));
    EXPECT_EQ(top[7], QStringLiteral("その他の言語"));
    QMenu* others = languages->actions()[7]->menu();
    ASSERT_TRUE(others);
    QStringList expectedCodes;
    for (const auto& language : SupportedLanguage::allLanguages()) {
        // The others keep the order of allLanguages, minus the four primaries.
        if (!QStringList({"ja", "en", "zh", "ko"}).contains(language.code))
            expectedCodes << language.code;
    }
    QStringList codes;
    for (const QAction* a : others->actions())
        codes << a->data().toString();
    EXPECT_EQ(codes.size(), 45);
    EXPECT_EQ(codes, expectedCodes);
    EXPECT_EQ(others->actions()[0]->text(), QStringLiteral("Arabic - العربية"));

    // 50 items in all: the 45 others, the four primaries and auto-detect.
    EXPECT_EQ(manager.languageMenuItems().size(), 50);
    // Only the chosen language is ticked, and it is not repeated in the others submenu.
    EXPECT_EQ(ticked(languages), QStringList{QStringLiteral("en")});
    EXPECT_TRUE(ticked(others).isEmpty());
}

TEST_F(TrayMenuManagerTest, ChoosingALanguageTicksItThenTellsTheDelegate) {
    setUp();
    test::LogCapture logs;
    QAction* french = manager.languageMenuItems().value(QStringLiteral("fr"));
    ASSERT_TRUE(french);
    // Checked from inside the signal: the code and the tick must already have moved when the
    // listener hears about it.
    listener->onCall = [&] {
        EXPECT_EQ(manager.currentLanguageCode(), QStringLiteral("fr"));
        EXPECT_TRUE(french->isChecked());
        EXPECT_FALSE(manager.languageMenuItems().value(QStringLiteral("ja"))->isChecked());
    };
    french->trigger();
    EXPECT_EQ(listener->calls, QStringList{QStringLiteral("language fr")});
    // The info line for the choice comes before the debug line for the tick.
    EXPECT_EQ(logs.lines(),
              QStringList({QStringLiteral("info Settings: 言語が選択されました: fr"),
                           QStringLiteral("debug Settings: 言語メニュー選択を更新: fr")}));

    // The already ticked item: logged, re-ticked and passed on again.
    french->trigger();
    EXPECT_TRUE(french->isChecked());
    EXPECT_EQ(listener->calls.size(), 2);

    // The application's echo of the same value changes nothing.
    logs.clear();
    // An unchanged value is ignored without a log line.
    manager.updateLanguageSelection(QStringLiteral("fr"));
    EXPECT_TRUE(logs.lines().isEmpty());
    manager.updateLanguageSelection(QStringLiteral("ko"));
    EXPECT_TRUE(manager.languageMenuItems().value(QStringLiteral("ko"))->isChecked());
    EXPECT_FALSE(french->isChecked());
    // An unknown code leaves every item unticked rather than keeping the previous tick.
    manager.updateLanguageSelection(QStringLiteral("xx"));
    for (QAction* a : manager.languageMenuItems())
        EXPECT_FALSE(a->isChecked());
}

TEST_F(TrayMenuManagerTest, SelectionsActOnlyOnStringIdentifiers) {
    setUp();
    test::LogCapture logs;
    // Item data that is not a string (the int 42), missing data and a null action are each
    // ignored: no call, no log, no state change.
    QAction number;
    number.setData(42);
    QAction none;
    manager.languageSelected(&number);
    manager.microphoneSelected(&number);
    manager.languageSelected(&none);
    manager.microphoneSelected(nullptr);
    EXPECT_TRUE(listener->calls.isEmpty());
    EXPECT_TRUE(logs.lines().isEmpty());
    EXPECT_EQ(manager.currentLanguageCode(), QStringLiteral("ja"));
}

TEST_F(TrayMenuManagerTest, MicrophoneSubmenuIsFilledAfterSetupAndRebuiltWhole) {
    manager.setDeviceListSource([] { return kDevices; });
    manager.setup(QStringLiteral("ja"), QStringLiteral("default"), 49, 0x80000);
    // Right after setup the submenu is still empty; it is filled only when pending work runs.
    EXPECT_TRUE(manager.microphoneSubmenu()->actions().isEmpty());
    scheduler.runPending();
    // The default device shows its name in parentheses, and "&" is doubled so Qt shows it rather
    // than taking it as a mnemonic.
    EXPECT_EQ(
        titles(manager.microphoneSubmenu()),
        QStringList({QStringLiteral("デフォルト (Built-in Microphone)"),
                     QStringLiteral("Built-in Microphone"), QStringLiteral("USB Mic && Co")}));
    EXPECT_EQ(ticked(manager.microphoneSubmenu()), QStringList{QStringLiteral("default")});

    test::LogCapture logs;
    // The id set here decides which item of the rebuilt list is ticked.
    manager.setCurrentMicrophoneId(QStringLiteral("57"));
    manager.updateMicrophoneList(
        std::vector<AudioInputDevice>{{QStringLiteral("default"), QStringLiteral("USB Mic"), true},
                                      {QStringLiteral("57"), QStringLiteral("USB Mic"), false}});
    EXPECT_EQ(titles(manager.microphoneSubmenu()),
              QStringList({QStringLiteral("デフォルト (USB Mic)"), QStringLiteral("USB Mic")}));
    EXPECT_EQ(ticked(manager.microphoneSubmenu()), QStringList{QStringLiteral("57")});
    EXPECT_EQ(manager.microphoneMenuItems().size(), 2);
    // The rebuild logs its item count, here 2.
    EXPECT_TRUE(logs.contains(QStringLiteral("Settings"), LogLevel::Debug,
                              QStringLiteral("マイクメニューを更新: 2件")));

    // The current device vanished: no tick.
    manager.updateMicrophoneList(std::vector<AudioInputDevice>{
        {QStringLiteral("default"), QStringLiteral("USB Mic"), true}});
    EXPECT_TRUE(ticked(manager.microphoneSubmenu()).isEmpty());
}

// The list passed before the first fill holds only one device, yet the deferred fill from the
// source then gives the submenu all three.
TEST_F(TrayMenuManagerTest, DeviceUpdateBeforeTheFirstFillIsReplacedByIt) {
    manager.setDeviceListSource([] { return kDevices; });
    manager.setup(QStringLiteral("ja"), QStringLiteral("default"), 49, 0x80000);
    manager.updateMicrophoneList({kDevices.front()});
    scheduler.runPending();
    EXPECT_EQ(manager.microphoneSubmenu()->actions().size(), 3);
}

TEST_F(TrayMenuManagerTest, ChoosingAMicrophoneTicksItThenTellsTheDelegate) {
    setUp();
    test::LogCapture logs;
    QAction* usb = manager.microphoneMenuItems().value(QStringLiteral("57"));
    // As with languages, the tick must already be on the new item when the listener is called.
    listener->onCall = [&] { EXPECT_TRUE(usb->isChecked()); };
    usb->trigger();
    EXPECT_EQ(listener->calls, QStringList{QStringLiteral("microphone 57")});
    EXPECT_EQ(manager.currentMicrophoneId(), QStringLiteral("57"));
    EXPECT_EQ(ticked(manager.microphoneSubmenu()), QStringList{QStringLiteral("57")});
    EXPECT_EQ(logs.lines(),
              QStringList({QStringLiteral("info Settings: マイクが選択されました: 57"),
                           QStringLiteral("debug Settings: マイクメニュー選択を更新: 57")}));
    logs.clear();
    // An echo of the current id logs nothing; a different id moves the tick.
    manager.updateMicrophoneSelection(QStringLiteral("57"));
    EXPECT_TRUE(logs.lines().isEmpty());
    manager.updateMicrophoneSelection(QStringLiteral("default"));
    EXPECT_EQ(ticked(manager.microphoneSubmenu()), QStringList{QStringLiteral("default")});
}

// Each submenu is one choice: all its items (the other languages included) form one exclusive
// group, so the menu marks the current item alone instead of drawing a checkbox on every row.
TEST_F(TrayMenuManagerTest, LanguageAndMicrophoneSubmenusAreEachOneExclusiveChoice) {
    setUp(QStringLiteral("fr"), QStringLiteral("41"));
    // Returns the group only when every item belongs to the same group and that group holds
    // exactly these items; an empty map or any stray item gives nullptr.
    const auto groupOf = [](const QMap<QString, QAction*>& items) -> QActionGroup* {
        QActionGroup* group = items.isEmpty() ? nullptr : items.first()->actionGroup();
        if (!group)
            return nullptr;
        for (QAction* item : items) {
            if (item->actionGroup() != group)
                return nullptr;
        }
        return group->actions().size() == items.size() ? group : nullptr;
    };
    QActionGroup* languages = groupOf(manager.languageMenuItems());
    QActionGroup* microphones = groupOf(manager.microphoneMenuItems());
    ASSERT_TRUE(languages);
    ASSERT_TRUE(microphones);
    EXPECT_NE(languages, microphones);
    for (QActionGroup* group : {languages, microphones})
        EXPECT_EQ(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
    EXPECT_EQ(languages->checkedAction(), manager.languageMenuItems().value(QStringLiteral("fr")));
    EXPECT_EQ(microphones->checkedAction(),
              manager.microphoneMenuItems().value(QStringLiteral("41")));

    manager.languageMenuItems().value(QStringLiteral("ja"))->trigger();
    EXPECT_EQ(languages->checkedAction(), manager.languageMenuItems().value(QStringLiteral("ja")));
    // An unknown code leaves the exclusive group with no checked action at all.
    manager.updateLanguageSelection(QStringLiteral("xx"));
    EXPECT_EQ(languages->checkedAction(), nullptr);

    // A rebuilt microphone list is a new group of the new items only.
    manager.updateMicrophoneList(
        std::vector<AudioInputDevice>{{QStringLiteral("default"), QStringLiteral("USB"), true},
                                      {QStringLiteral("41"), QStringLiteral("Line in"), false}});
    // The group is looked up again because the rebuild makes new items.
    microphones = groupOf(manager.microphoneMenuItems());
    ASSERT_TRUE(microphones);
    // Only the two new items are in the new group; the tick stays on "41", which is still present.
    EXPECT_EQ(microphones->actions().size(), 2);
    EXPECT_EQ(microphones->checkedAction(),
              manager.microphoneMenuItems().value(QStringLiteral("41")));
    manager.microphoneMenuItems().value(QStringLiteral("default"))->trigger();
    EXPECT_EQ(ticked(manager.microphoneSubmenu()), QStringList{QStringLiteral("default")});
}

TEST_F(TrayMenuManagerTest, CommandsLogAndCallTheirDelegate) {
    setUp();
    struct Case {
        const char* title;
        const char* call;
        // A null logLine means the command must write no line at all.
        const char* logLine; // nullptr: none
    };
    const Case cases[] = {
        {"最後の文字起こしを貼り付け", "paste", "info Input: 最後の文字起こしを貼り付け"},
        {"履歴を表示", "history", nullptr},
        {"アップデートを確認...", "updates", "info Update: アップデートを確認"},
        {"設定...", "settings", nullptr},
        {"Quilloryを完全に終了", "quit", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Calls are cleared and logs captured afresh each round, so every case is judged on its
        // own.
        listener->calls.clear();
        test::LogCapture logs;
        // Found by the title before the tab, so the paste item matches despite its shortcut
        // suffix.
        QAction* a = action(QString::fromUtf8(c.title));
        ASSERT_TRUE(a);
        a->trigger();
        EXPECT_EQ(listener->calls, QStringList{QString::fromLatin1(c.call)});
        EXPECT_EQ(logs.lines(),
                  c.logLine ? QStringList{QString::fromUtf8(c.logLine)} : QStringList{});
    }
}

// The open menu holds the keyboard: the keys it shows beside its items choose them there, and
// nothing else does.
TEST_F(TrayMenuManagerTest, KeysShownBesideItemsChooseThemWhileTheMenuIsOpen) {
    setUp();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* call; // nullptr: nothing
    } cases[] = {
        {Qt::Key_Comma, Qt::MetaModifier, "settings"},
        {Qt::Key_Q, Qt::MetaModifier, "quit"},
        {Qt::Key_V, Qt::ControlModifier | Qt::MetaModifier, "paste"},
        {Qt::Key_Q, Qt::NoModifier, nullptr},      // a plain key stays the menu's
        {Qt::Key_Q, Qt::ControlModifier, nullptr}, // other modifiers choose nothing
        {Qt::Key_V, Qt::MetaModifier, nullptr},
        {Qt::Key_Period, Qt::MetaModifier, nullptr},
    };
    for (const auto& c : cases) {
        // Names the key combination in a failure message.
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        listener->calls.clear();
        // sendEvent delivers synchronously, so the calls can be checked right after it returns.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QCoreApplication::sendEvent(manager.menu(), &press);
        EXPECT_EQ(listener->calls,
                  c.call ? QStringList{QString::fromLatin1(c.call)} : QStringList{});
    }
    // A disabled item is not chosen by its key either.
    action(QStringLiteral("設定..."))->setEnabled(false);
    listener->calls.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Comma, Qt::MetaModifier);
    QCoreApplication::sendEvent(manager.menu(), &press);
    EXPECT_TRUE(listener->calls.isEmpty());
}

TEST_F(TrayMenuManagerTest, WithoutALiveDelegateCommandsOnlyTickAndLog) {
    setUp();
    // With the listener gone its connections are gone too. The three triggers below give 3 log
    // lines: one for paste, none for quit and two for the language choice, which still changes the
    // current code.
    listener.reset();
    test::LogCapture logs;
    action(QStringLiteral("最後の文字起こしを貼り付け"))->trigger();
    action(QStringLiteral("Quilloryを完全に終了"))->trigger();
    manager.languageMenuItems().value(QStringLiteral("de"))->trigger();
    EXPECT_EQ(manager.currentLanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(logs.lines().size(), 3);
}

TEST_F(TrayMenuManagerTest, RecordingLookIsQueuedAndAppliedInOrder) {
    setUp();
    events.clear();
    test::LogCapture logs;
    // Both state changes are queued; nothing reaches the status item until runPending.
    manager.setRecordingState(true);
    manager.setRecordingState(false);
    EXPECT_TRUE(events.isEmpty());
    scheduler.runPending();
    // In order: the image, the red tint for recording, then (after a third event that is not
    // checked here) the tint cleared for idle.
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0], QStringLiteral("image waveform 14 Quillory"));
    EXPECT_TRUE(events[1].startsWith(QStringLiteral("tint #")));
    EXPECT_EQ(events[1], QStringLiteral("tint ") + Appearance::shared().systemRed().name());
    EXPECT_EQ(events[3], QStringLiteral("tint none"));
    // One debug line per state change, in call order.
    EXPECT_EQ(logs.messages(QStringLiteral("UI"), LogLevel::Debug),
              QStringList({QStringLiteral("トレイメニュー 録音状態更新: 録音中"),
                           QStringLiteral("トレイメニュー 録音状態更新: 待機中")}));
}

TEST_F(TrayMenuManagerTest, ShortcutCaptionIsRetitled) {
    setUp();
    manager.updateShortcutDisplay(49, 0x40000);
    EXPECT_EQ(manager.shortcutMenuItem()->text(), QStringLiteral("Ctrl + Space を押しながら話す"));
    EXPECT_EQ(manager.currentHotkeyModifiers(), 0x40000u);
    // The tap count defaults to 1; a count of 2 adds "×2" to the caption.
    manager.updateShortcutDisplay(49, 0x40000, 2);
    EXPECT_EQ(manager.shortcutMenuItem()->text(),
              QStringLiteral("Ctrl + Space ×2 を押しながら話す"));
}

TEST_F(TrayMenuManagerTest, CaptionNeverAdvertisesAShortcutThatStartsNothing) {
    // Set before setup, so the caption row is built with the fault text from the start.
    manager.setPushToTalkFault(ShortcutFault::HeldByAnotherProgram); // before setup: built with it
    setUp();
    EXPECT_EQ(manager.shortcutMenuItem()->text(),
              QStringLiteral("録音ショートカットは他のアプリが使用中です"));
    // A new shortcut is stored but not shown while the fault remains; the None case below shows it
    // as "Ctrl + K".
    manager.updateShortcutDisplay(40, 0x40000);
    EXPECT_EQ(manager.shortcutMenuItem()->text(),
              QStringLiteral("録音ショートカットは他のアプリが使用中です"));
    // Each reason in its own words.
    const struct {
        ShortcutFault fault;
        const char* caption;
    } cases[] = {
        {ShortcutFault::KeyNotInLayout,
         "録音ショートカットのキーが現在のキーボード配列にありません"},
        {ShortcutFault::RefusedByRules, "録音ショートカットは使用できない組み合わせです"},
        {ShortcutFault::None, "Ctrl + K を押しながら話す"},
    };
    for (const auto& c : cases) {
        manager.setPushToTalkFault(c.fault);
        EXPECT_EQ(manager.shortcutMenuItem()->text(), QString::fromUtf8(c.caption));
    }
    // Key 0 with no modifiers counts as no shortcut, and it gets its own caption.
    manager.updateShortcutDisplay(0, 0);
    EXPECT_EQ(manager.shortcutMenuItem()->text(),
              QStringLiteral("録音ショートカットが設定されていません"));
}

TEST_F(TrayMenuManagerTest, PasteLastItemNamesOnlyAShortcutThatWorks) {
    setUp();
    const QString title = QStringLiteral("最後の文字起こしを貼り付け");
    // A working paste shortcut is shown after a tab beside the title.
    manager.updatePasteLastShortcutDisplay(9, 0x140000, 1);
    EXPECT_EQ(manager.pasteLastMenuItem()->text(), title + QStringLiteral("\tCtrl + Super + V"));
    for (const ShortcutFault fault :
         {ShortcutFault::HeldByAnotherProgram, ShortcutFault::KeyNotInLayout,
          ShortcutFault::RefusedByRules}) {
        // Under any fault, the title is shown without a shortcut.
        manager.setPasteLastFault(fault);
        EXPECT_EQ(manager.pasteLastMenuItem()->text(), title);
    }
    manager.setPasteLastFault(ShortcutFault::None);
    EXPECT_EQ(manager.pasteLastMenuItem()->text(), title + QStringLiteral("\tCtrl + Super + V"));
}

// The open menu answers the paste-last shortcut in force, read at each press (so a change made
// while the menu is open counts at once), and none that does not fire or takes more than one
// press.
TEST_F(TrayMenuManagerTest, ThePasteLastKeyOfTheOpenMenuFollowsTheShortcut) {
    setUp();
    constexpr std::uint64_t ctrlAlt = 0xC0000;
    const struct {
        const char* name;
        std::uint32_t keyCode;
        std::uint64_t modifiers;
        std::int64_t tapCount;
        ShortcutFault fault;
        Qt::Key key;
        Qt::KeyboardModifiers keyModifiers;
        bool pastes;
    } cases[] = {
        {"the new key", 35, ctrlAlt, 1, ShortcutFault::None, Qt::Key_P,
         Qt::ControlModifier | Qt::AltModifier, true},
        {"the old key", 35, ctrlAlt, 1, ShortcutFault::None, Qt::Key_V,
         Qt::ControlModifier | Qt::MetaModifier, false},
        {"a key without a character", 49, ctrlAlt, 1, ShortcutFault::None, Qt::Key_Space,
         Qt::ControlModifier | Qt::AltModifier, true},
        {"a double tap", 35, ctrlAlt, 2, ShortcutFault::None, Qt::Key_P,
         Qt::ControlModifier | Qt::AltModifier, false},
        {"held by another program", 35, ctrlAlt, 1, ShortcutFault::HeldByAnotherProgram, Qt::Key_P,
         Qt::ControlModifier | Qt::AltModifier, false},
        {"none", 0, 0, 1, ShortcutFault::None, Qt::Key_A, Qt::ControlModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault is set before each update, so every round starts from the fault of its own
        // case, including None.
        manager.setPasteLastFault(c.fault);
        manager.updatePasteLastShortcutDisplay(c.keyCode, c.modifiers, c.tapCount);
        listener->calls.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, c.keyModifiers);
        QCoreApplication::sendEvent(manager.menu(), &press);
        // Ctrl+Alt with key 35 pastes on P and with 49 on Space. The old Ctrl+Super+V no longer
        // pastes, and neither does a two-tap shortcut, a faulted one, or key 0 with no modifiers,
        // which is no shortcut, so Ctrl+A does nothing.
        EXPECT_EQ(listener->calls, c.pastes ? QStringList{QStringLiteral("paste")} : QStringList{});
    }
}

TEST_F(TrayMenuManagerTest, MessagesGoToTheStatusItem) {
    // There is no status item yet to receive this; clearing the events after setUp also drops
    // setup's own lines, so only the later message is compared.
    manager.showMessage(QStringLiteral("t"), QStringLiteral("before setup"));
    setUp();
    events.clear();
    manager.showMessage(QStringLiteral("ショートカットを登録できません"), QStringLiteral("本文"));
    EXPECT_EQ(events, QStringList{QStringLiteral("message ショートカットを登録できません: 本文")});
}
