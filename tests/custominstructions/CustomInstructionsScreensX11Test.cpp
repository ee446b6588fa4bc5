// The custom-instruction page in the real settings window on a private X display, connected and
// disconnected, and its setup guide idle, after a successful and after a failed test, in light
// and dark appearance. Screenshots go to QUILLORY_SCREENSHOT_DIR when it is set.
#include "views/Appearance.h"
#include "views/CustomInstructionsPageViewModel.h"
#include "views/QmlTestSupport.h"
#include "views/QmlViews.h"
#include "views/QuickSettingsWindow.h"
#include "views/SettingsNavigationItem.h"

#include "PageFixture.h"
#include "support/QuickWaits.h"
#include "support/Screenshots.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QTest>

#include <dlfcn.h>

using namespace quillory;
using quillory::test::PageFixture;

namespace {

class CustomInstructionsScreensX11 : public PageFixture {
protected:
    void TearDown() override { Appearance::shared().setForcedDark(std::nullopt); }

    void keep(QuickSettingsWindow& window, const QString& name) {
        EXPECT_TRUE(test::Screenshots::keepScreenArea(window.frameGeometry(), name))
            << name.toStdString();
    }
    QQuickItem* find(QuickSettingsWindow& window, const char* name) {
        return qobject_cast<QQuickItem*>(
            test::findNamed(window.contentItem(), QString::fromLatin1(name)));
    }
    // Clicks `item` where the window has laid it out.
    void click(QuickSettingsWindow& window, QQuickItem* item) {
        ASSERT_TRUE(item);
        ASSERT_TRUE(test::waitForLayout(window));
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }
};

TEST_F(CustomInstructionsScreensX11, PageAndGuideInBothAppearances) {
    // Mesa's software renderer stays loaded so that the leak checker can name it.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    writeStored(
        QStringLiteral("- 「えーと」「あの」などのフィラーを削除する\n- 句読点を適切に入れる"));
    serve({"gemma2:2b", "llama3.2:3b", "phi3:mini"});
    start();
    QQmlEngine engine;
    QmlViews::prepare(engine);
    QuickSettingsWindow window(engine, SettingsNavigationItem::customInstructions, *services);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(scheduler.runUntil([&] { return manager->availableModels().size() == 3; }));
    const auto statusText = [&] {
        QQuickItem* status = find(window, "statusText");
        return status ? status->property("text").toString() : QString();
    };
    // The page is made once; the status changes below must leave its editor (and what the user
    // typed there) and its scrolling view in place.
    const QPointer<QQuickItem> editor = find(window, "editorArea");
    const QPointer<QQuickItem> pageScroll = find(window, "pageScroll");
    ASSERT_TRUE(editor && pageScroll);

    for (const bool dark : {false, true}) {
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        Appearance::shared().setForcedDark(dark);
        serve({"gemma2:2b", "llama3.2:3b", "phi3:mini"});
        manager->checkConnection();
        ASSERT_TRUE(checked());
        ASSERT_TRUE(scheduler.runUntil([&] { return manager->availableModels().size() == 3; }));
        keep(window, QStringLiteral("page-connected") + suffix);
        EXPECT_EQ(statusText(), QStringLiteral("接続済み（3個のモデル）"));

        // The lower half: unsaved text whose save hit a full disk, and the notice.
        ASSERT_TRUE(editor && pageScroll);
        EXPECT_EQ(find(window, "editorArea"), editor.data());
        const QString typed = editor->property("text").toString();
        editor->setProperty("text", typed + QStringLiteral("\n- 敬語にする"));
        PrivateFile::setDeviceFactoryForTesting(
            [](const QString& path) { return std::make_unique<test::FailingSaveDevice>(path); });
        pageScroll->setProperty("contentY", pageScroll->property("contentHeight").toDouble() -
                                                pageScroll->height());
        click(window, find(window, "saveButton"));
        EXPECT_TRUE(find(window, "saveError")->isVisible());
        PrivateFile::setDeviceFactoryForTesting({});
        keep(window, QStringLiteral("page-save-failed") + suffix);
        editor->setProperty("text", typed);
        pageScroll->setProperty("contentY", 0);

        goDown();
        manager->checkConnection();
        ASSERT_TRUE(checked());
        keep(window, QStringLiteral("page-disconnected") + suffix);
        EXPECT_EQ(statusText(), QStringLiteral("未検出"));
        EXPECT_EQ(find(window, "editorArea"), editor.data());

        click(window, find(window, "setupGuideButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(window, "testButton"); }, 2000));
        keep(window, QStringLiteral("guide-idle") + suffix);

        serve({"gemma2:2b"});
        click(window, find(window, "testButton"));
        ASSERT_TRUE(checked());
        ASSERT_TRUE(scheduler.runUntil([&] { return manager->availableModels().size() == 1; }));
        keep(window, QStringLiteral("guide-succeeded") + suffix);

        goDown();
        click(window, find(window, "testButton"));
        ASSERT_TRUE(scheduler.runUntil(
            [&] { return manager->connectionStatus() == OllamaConnectionStatus::disconnected(); }));
        keep(window, QStringLiteral("guide-failed") + suffix);

        // The recommended models, one of them just copied.
        QQuickItem* scroll = find(window, "guideScroll");
        ASSERT_TRUE(scroll);
        scroll->setProperty("contentY",
                            scroll->property("contentHeight").toDouble() - scroll->height());
        QQuickItem* row = find(window, "recommended_2");
        ASSERT_TRUE(row);
        click(window,
              qobject_cast<QQuickItem*>(test::findNamed(row, QStringLiteral("copyCommandButton"))));
        EXPECT_EQ(pasteboard->contents, QStringLiteral("ollama pull llama3.2:3b"));
        keep(window, QStringLiteral("guide-models") + suffix);
        scheduler.advanceSeconds(2.0);

        click(window, find(window, "closeButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !find(window, "testButton"); }, 2000));
    }
    window.close();
}

} // namespace
