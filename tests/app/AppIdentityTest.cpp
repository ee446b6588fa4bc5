// The brand icon on every window and dialog, and the desktop entry the menu and the autostart
// folder get.
#include "app/AppIdentity.h"

#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace quillory;

// apply sets the desktop file name and an application-wide window icon, so windows and dialogs
// made afterwards carry it without setting one themselves.
TEST(AppIdentity, BrandIconOnWindowsAndDialogsAtTheSizesDesktopsAsk) {
    AppIdentity::apply();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("quillory"));
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage image = icon.pixmap(size, size).toImage();
        // QIcon::pixmap can give a smaller image than asked, so this checks that each listed size
        // is really available.
        ASSERT_EQ(image.width(), size) << size;
        // Drawn, not blank: the centre is the brand gradient or the white waveform.
        EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 200) << size;
    }
    QMessageBox dialog;
    EXPECT_FALSE(dialog.windowIcon().isNull());
    QQuickWindow window;
    EXPECT_FALSE(window.icon().isNull());
}

TEST(AppIdentity, DesktopEntryNamesTheProgramItsIconAndCategory) {
    // Read from the Qt resources; the first line must be the group header, and each key is matched
    // as a whole line, so any stray space fails.
    QFile file(QStringLiteral(":/brand/quillory.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(file.readAll());
    const QStringList lines = entry.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Quillory")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Icon=quillory")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Categories=Utility;")));
    // Only the Comment line's Japanese phrase is checked, not its full wording.
    const auto comment = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Comment="));
    });
    ASSERT_NE(comment, lines.end());
    EXPECT_TRUE(comment->contains(QStringLiteral("テキストを入力")));
}
