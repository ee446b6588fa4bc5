// Proves that the harness gives display tests a private X server with a window manager.
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

TEST(DisplayEnvironment, PrivateXServerShowsAWindow) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWindow window;
    window.resize(120, 80);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));

    // A window manager is running on the display.
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    ASSERT_TRUE(xprop.waitForFinished(5000));
    EXPECT_TRUE(xprop.readAllStandardOutput().contains("window id"));
}
