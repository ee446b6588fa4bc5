/*
 * Starts a real xterm under a chosen window class and polls X11ActiveWindowInfo until it names
 * that class as the frontmost application, so the test needs a display and xterm.
 */
#include "platform/X11ActiveWindowInfo.h"

#include "support/QtPrinters.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace quillory::test {
namespace {

TEST(X11ActiveWindowInfo, NamesTheApplicationOfTheActiveWindowByItsClass) {
    X11ActiveWindowInfo info;
    QProcess xterm;
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-class"), QStringLiteral("QuilloryProbe"),
                                          QStringLiteral("-e"), QStringLiteral("sleep 30")});
    ASSERT_TRUE(xterm.waitForStarted(5000));
    // The terminal becomes the active window once the window manager has taken it on.
    std::optional<QString> name;
    // Polls until the name matches or qWaitFor's default timeout runs out.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        name = info.frontmostApplicationName();
        return name == QStringLiteral("QuilloryProbe");
    }));
    EXPECT_EQ(name.value_or(QString()), QStringLiteral("QuilloryProbe"));
    // The terminal would otherwise run its sleep for 30 seconds past the test.
    xterm.kill();
    xterm.waitForFinished(5000);
}

} // namespace
} // namespace quillory::test
