// The settings window on a private X display: its size, its place at the centre of the screen
// under the pointer, its title; screenshots of the sidebar in light and dark appearance go to
// QUILLORY_SCREENSHOT_DIR when it is set.
#include "models/SettingsManager.h"
#include "support/Screenshots.h"
#include "views/Appearance.h"
#include "views/QuickSettingsWindow.h"
#include "views/SettingsWindowController.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace quillory;

namespace {} // namespace

TEST(SettingsWindowX11, OpensAt980By720CentredUnderThePointer) {
    // Mesa's software renderer stays loaded so that the leak checker can name it.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("400")});
    // The window opens on the screen under the pointer.
    ASSERT_TRUE(QTest::qWaitFor([] { return QCursor::pos() == QPoint(640, 400); }));

    SettingsManager settingsManager;
    SettingsWindowController controller(settingsManager);
    controller.show();
    auto* window = dynamic_cast<QuickSettingsWindow*>(controller.window());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->title(), QStringLiteral("Quillory 設定"));
    // The window manager places the window when it takes it on.
    const QPoint centre = QRect(0, 0, 1280, 800).center();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return window->size() == QSize(980, 720) && window->geometry().center() == centre;
    }));
    EXPECT_EQ(window->size(), QSize(980, 720));
    EXPECT_EQ(window->geometry().center(), centre);
    EXPECT_EQ(window->minimumSize(), QSize(960, 500));
    EXPECT_EQ(window->maximumSize(), QSize(1400, 1000));
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));

    const QRect sidebar(window->geometry().topLeft(), QSize(260, 720));
    test::Screenshots::keepScreenArea(window->frameGeometry(),
                                      QStringLiteral("settings-light.png"));
    Appearance::shared().setForcedDark(true);
    test::Screenshots::keepScreenArea(window->frameGeometry(), QStringLiteral("settings-dark.png"));
    Appearance::shared().setForcedDark(std::nullopt);

    // The user's close clears the window; the next open builds a new one.
    // A closed window is let go in a later turn.
    QPointer<QWindow> closed(window);
    window->close();
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }));
    controller.show(SettingsNavigationItem::history);
    ASSERT_TRUE(controller.window());
    closed = dynamic_cast<QWindow*>(controller.window());
    controller.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }));
}
