// The status item in a real tray (trayer on a private X display): the icon appears, a click opens
// the menu, a menu row and a key shown in the menu reach the delegate, and the icon turns red
// while recording.
#include "managers/MenuBarManager.h"
#include "platform/TrayStatusItem.h"
#include "support/Screenshots.h"
#include "views/TrayIconEngine.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace quillory;

namespace {

class CountingDelegate : public MenuBarManagerDelegate {
public:
    QStringList calls;
    void menuBarDidSelectSettings() override { calls << QStringLiteral("settings"); }
    void menuBarDidSelectHistory() override { calls << QStringLiteral("history"); }
    void menuBarDidSelectLanguage(const QString& c) override { calls << c; }
    void menuBarDidSelectMicrophone(const QString& d) override { calls << d; }
    void menuBarDidSelectCheckForUpdates() override { calls << QStringLiteral("updates"); }
    void menuBarDidSelectPasteLastTranscription() override { calls << QStringLiteral("paste"); }
    void menuBarDidSelectQuit() override { calls << QStringLiteral("quit"); }
};

bool runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(5000) && process.exitCode() == 0;
}

void clickAt(QPoint global) {
    ASSERT_TRUE(
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(global.x()),
                 QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")}));
}

// Where the embedded icon window lies on the screen: the tray reports its geometry relative to
// the tray's own window, so ask the X server through the icon's QWindow.
QRect trayIconOnScreen(const QSystemTrayIcon* tray) {
    const QSize size = tray->geometry().size();
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->isVisible() && window->size() == size && !window->transientParent() &&
            window->objectName() != QStringLiteral("QMenuClassWindow"))
            return QRect(window->mapToGlobal(QPoint(0, 0)), size);
    }
    return {};
}

// How many pixels of `area` are mostly red.
int redPixels(const QImage& image, QRect area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 110 && c.blue() < 110)
                ++count;
        }
    }
    return count;
}

} // namespace

// A tray for the test's display, ended with the test whatever happens.
struct Trayer {
    QProcess process;
    ~Trayer() {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }
};

TEST(TrayMenu, IconAppearsInTheTrayAndItsMenuOpens) {
    Trayer tray;
    QProcess& trayer = tray.process;
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                  QStringLiteral("--height"), QStringLiteral("28"), QStringLiteral("--transparent"),
                  QStringLiteral("false"), QStringLiteral("--SetDockType"),
                  QStringLiteral("true")});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));

    // As the program does at start-up: the tray draws the views' icon.
    TrayStatusItem::setSystemIconPainter(&TrayIconEngine::icon);
    auto delegate = std::make_shared<CountingDelegate>();
    {
        MenuBarManager manager;
        manager.setup(delegate, QStringLiteral("ja"), QStringLiteral("default"), 49, 0x80000);
        auto* item = dynamic_cast<TrayStatusItem*>(manager.statusItem());
        ASSERT_TRUE(item);
        QSystemTrayIcon* icon = item->trayIcon();
        ASSERT_TRUE(QTest::qWaitFor([icon] { return icon->geometry().width() > 0; }, 10000));
        QTest::qWait(300);
        const QRect iconArea = trayIconOnScreen(icon);
        ASSERT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(iconArea));

        // A click on the icon opens the menu.
        clickAt(iconArea.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.menu()->isVisible(); }, 5000));
        QTest::qWait(300);
        const QImage open = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        test::Screenshots::keep(open, QStringLiteral("tray-menu-open.png"));
        EXPECT_EQ(redPixels(open, iconArea), 0);

        // A row of the real menu reaches the delegate.
        QAction* history = manager.menu()->actions()[5];
        const QRect row = manager.menu()->actionGeometry(history);
        clickAt(manager.menu()->mapToGlobal(row.center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->calls.isEmpty(); }, 5000));
        EXPECT_EQ(delegate->calls, QStringList{QStringLiteral("history")});
        EXPECT_FALSE(manager.menu()->isVisible());

        // The open menu holds the keyboard; the key shown beside "設定..." (Super + ,) still
        // chooses it.
        delegate->calls.clear();
        // Drawn as under a dark desktop theme, for looking at.
        QPalette dark(QColor(0x2b, 0x2b, 0x2d));
        for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            dark.setColor(role, QColor(0x2b, 0x2b, 0x2d));
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(role, Qt::white);
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(QPalette::Disabled, role, QColor(0x8a, 0x8a, 0x8e));
        manager.menu()->setPalette(dark);
        clickAt(iconArea.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.menu()->isVisible(); }, 5000));
        QTest::qWait(300);
        test::Screenshots::keep(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                                QStringLiteral("tray-menu-open-dark.png"));
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"),
                            {QStringLiteral("key"), QStringLiteral("super+comma")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->calls.isEmpty(); }, 5000));
        EXPECT_EQ(delegate->calls, QStringList{QStringLiteral("settings")});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.menu()->isVisible(); }, 5000));

        // Recording tints the icon red; stopping takes the tint away again.
        manager.setRecordingState(true);
        QImage recording;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                recording = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                return redPixels(recording, iconArea) > 10;
            },
            5000));
        test::Screenshots::keep(recording, QStringLiteral("tray-recording.png"));
        manager.setRecordingState(false);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return redPixels(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                                 iconArea) == 0;
            },
            5000));
    }
}
