// The pill's right-click menu in the running program on a private X display: a right click on the
// pill opens the menu with every entry at once, in a window typed as a popup menu, and an entry
// chosen from the keyboard does what it says (the settings open, the last dictation goes to the
// clipboard, the program quits); an open menu names a paste-last shortcut changed meanwhile.
#include "app/QuilloryApplication.h"
#include "coordinators/FakePorts.h"
#include "managers/HistoryManager.h"
#include "models/ModifierFlags.h"
#include "models/SettingsManager.h"
#include "support/FakeStreamingRecognizer.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "views/FloatingPillWindowController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "support/XTestKeyboard.h"

#include <X11/Xatom.h>

using namespace quillory;

namespace {

const QString kPasteTitle = QStringLiteral("最後の文字起こしを貼り付け");
const QString kSettingsTitle = QStringLiteral("設定...");
const QString kQuitTitle = QStringLiteral("Quilloryを終了");

bool isSettingsWindowShown() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isExposed() && window->title() == QStringLiteral("Quillory 設定"))
            return true;
    }
    return false;
}

QStringList entryTitles(const QMenu& menu) {
    QStringList titles;
    for (const QAction* action : menu.actions())
        titles << (action->isSeparator() ? QStringLiteral("—")
                                         : action->text().section(u'\t', 0, 0));
    return titles;
}

// The names of the types a window gives for itself in _NET_WM_WINDOW_TYPE.
QStringList windowTypes(Display* display, WId window) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QStringList names;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0,
                           16, False, XA_ATOM, &actualType, &format, &count, &remaining,
                           &data) != Success)
        return names;
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(display, atoms[i]);
        names << QString::fromLatin1(name);
        XFree(name);
    }
    if (data)
        XFree(data);
    return names;
}

class PillMenuX11 : public ::testing::Test {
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
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void launch() {
        history.addEntry(QStringLiteral("最後の文"));
        history.waitUntilIdle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return history.latestEntry().has_value(); }, 5000));
        application = std::make_shared<QuilloryApplication>(
            [this] {
                auto fake = std::make_unique<test::FakeWhisperRecognizer>(journal);
                fake->loaded = false;
                return fake;
            },
            &history);
        application->settingsManager().update([](AppSettings& s) {
            s.showFloatingBar = true;
            s.automaticallyCheckForUpdates = false;
        });
        application->start();
        QWindow* pill = application->floatingPillWindowController()->window();
        ASSERT_TRUE(pill);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pill, 10000));
    }

    // Right-clicks the middle of the pill (bottom centre of its window); the menu that opens.
    QMenu* rightClickPill() {
        const QRect frame = application->floatingPillWindowController()->window()->geometry();
        const QPoint pill = frame.topLeft() + QPoint(frame.width() / 2, frame.height() - 12);
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(pill.x()),
                       QString::number(pill.y()), QStringLiteral("click"), QStringLiteral("3")});
        xdotool.waitForFinished(10000);
        QMenu* menu = nullptr;
        const bool opened = QTest::qWaitFor(
            [&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->windowHandle() && menu->windowHandle()->isExposed();
            },
            10000);
        return opened ? menu : nullptr;
    }

    // Walks down the open menu with the arrow key to the entry `title` and takes it with Return.
    void choose(QMenu* menu, const QString& title) {
        QPointer<QMenu> open(menu);
        const auto onEntry = [&] {
            return open && open->activeAction() &&
                   open->activeAction()->text().section(u'\t', 0, 0) == title;
        };
        for (int step = 0; step < menu->actions().size() && !onEntry(); ++step) {
            QAction* before = open->activeAction();
            keyboard.tap(XK_Down);
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !open || open->activeAction() != before; }, 5000));
        }
        ASSERT_TRUE(onEntry()) << title.toStdString();
        keyboard.tap(XK_Return);
    }

    test::XTestKeyboard keyboard;
    test::Journal journal;
    HistoryManager history{test::TestEnvironment::makeFolder("pill-menu-history")};
    std::shared_ptr<QuilloryApplication> application;
};

} // namespace

TEST_F(PillMenuX11, RightClickOpensTheFullMenuAndKeyboardChoicesAct) {
    ASSERT_NO_FATAL_FAILURE(launch());

    QMenu* menu = rightClickPill();
    ASSERT_TRUE(menu);
    EXPECT_EQ(entryTitles(*menu),
              QStringList({kPasteTitle, QStringLiteral("履歴を表示..."), QStringLiteral("—"),
                           kSettingsTitle, QStringLiteral("—"), kQuitTitle}));
    EXPECT_TRUE(menu->actions().first()->isEnabled()); // the history holds an entry
    // Typed first as the popup menu it is (the normal window may follow as a fallback).
    EXPECT_EQ(windowTypes(keyboard.display(), menu->winId()).value(0),
              QStringLiteral("_NET_WM_WINDOW_TYPE_POPUP_MENU"));
    ASSERT_NO_FATAL_FAILURE(choose(menu, kSettingsTitle));
    EXPECT_TRUE(QTest::qWaitFor(isSettingsWindowShown, 10000));

    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("ユーザーのコピー"));
    menu = rightClickPill();
    ASSERT_TRUE(menu);
    ASSERT_NO_FATAL_FAILURE(choose(menu, kPasteTitle));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return clipboard->text() == QStringLiteral("最後の文"); }, 10000))
        << clipboard->text().toStdString();

    // Quitting ends the application's event loop, so the choice is taken inside one; the timer
    // only bounds how long that loop may wait for it.
    menu = rightClickPill();
    ASSERT_TRUE(menu);
    ASSERT_NO_FATAL_FAILURE(choose(menu, kQuitTitle));
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    bound.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the program did not quit";
}

// The menu stays open while the paste-last shortcut changes: its entry names the new shortcut at
// once, and the new shortcut's keys choose it (the open menu holds the keyboard, so our global
// grab of the combination does not see them). Without Alt, whose press alone closes the menu.
TEST_F(PillMenuX11, AnOpenMenuFollowsAChangeOfThePasteLastShortcut) {
    ASSERT_NO_FATAL_FAILURE(launch());
    QPointer<QMenu> menu = rightClickPill();
    ASSERT_TRUE(menu);
    const auto entry = [&] { return menu ? menu->actions().first()->text() : QString(); };
    EXPECT_EQ(entry(), kPasteTitle + QStringLiteral("\tCtrl + Super + V"));

    application->settingsManager().update([](AppSettings& s) {
        s.lastTranscriptionHotkeyKeyRaw = 40; // K
        s.lastTranscriptionHotkeyModifiersRaw = ModifierFlags::control | ModifierFlags::command;
    });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return entry() == kPasteTitle + QStringLiteral("\tCtrl + Super + K"); }, 5000))
        << entry().toStdString();
    ASSERT_TRUE(menu && menu->isVisible());

    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("ユーザーのコピー"));
    keyboard.press(XK_Control_L);
    keyboard.press(XK_Super_L);
    keyboard.tap(XK_k);
    keyboard.release(XK_Super_L);
    keyboard.release(XK_Control_L);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return clipboard->text() == QStringLiteral("最後の文"); }, 10000))
        << clipboard->text().toStdString();
}
