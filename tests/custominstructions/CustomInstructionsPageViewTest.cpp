// The custom-instruction page and its setup guide as QML on the offscreen platform, over the real
// manager and the fake language-model server: the layout for each server status, the editor and
// the save row, and the guide opened, used and closed from the page.
#include "support/QuickWaits.h"
#include "views/Appearance.h"
#include "views/ControlTestSupport.h"
#include "views/CustomInstructionsPageViewModel.h"
#include "views/OllamaSetupGuideViewModel.h"
#include "views/SettingsColors.h"

#include "PageFixture.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <string_view>

using namespace quillory;
using quillory::test::ControlHost;
using quillory::test::PageFixture;

namespace {

// The success colour is converted once from the settings palette so that the connected status dot
// can be compared with it as a hex string.
const QColor kSuccess = SettingsColors::success.toQColor();

// Each test builds the page's QML in a host window and passes it the fixture's services, so the
// page makes its own view model over the real manager; items are then found by object name.
class CustomInstructionsPageViewTest : public PageFixture {
protected:
    // Fails if the QML cannot be built; the page is given the same 760×1300 size as the host
    // window below.
    bool buildPage() {
        return host.build(
            "CustomInstructionsSettingsPage { width: 760; height: 1300 }",
            {{QStringLiteral("services"), QVariant::fromValue<QObject*>(services.get())}});
    }
    // Reads the view model the page created for itself from the root's "model" property; the
    // qobject_cast yields null if that property holds any other type.
    CustomInstructionsPageViewModel* model() const {
        return qobject_cast<CustomInstructionsPageViewModel*>(
            host.root()->property("model").value<QObject*>());
    }
    QQuickItem* item(const char* name) const { return host.item(name); }
    // False both for an item that does not exist yet and for a hidden one, so it can wait on guide
    // items that appear only after the guide opens.
    bool shown(const char* name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // The named item must exist: unlike shown, this does not check for null.
    QString text(const char* name) const { return item(name)->property("text").toString(); }
    // As the scene keeps it: 8 bits a channel.
    QString color(const char* name) const {
        // HexArgb gives #AARRGGBB, so a difference in alpha alone also fails the comparison.
        return item(name)->property("color").value<QColor>().name(QColor::HexArgb);
    }
    // Expected colours go through the same format as the ones read from the scene, so the two
    // strings compare exactly.
    static QString hex(const QColor& color) { return color.name(QColor::HexArgb); }
    // A change of state shows at once in the bindings; what it moves has its place after the
    // window's next layout pass.
    void settle() { ASSERT_TRUE(test::waitForLayout(host.window())); }

    // The host window's size matches the width and height given to the page in buildPage.
    ControlHost host{{760, 1300}};
};

// With the server's answers held, the unknown and checking states can each be seen. The rows run
// in order and each reach step starts from the state the previous row left, so they cannot be
// reordered.
TEST_F(CustomInstructionsPageViewTest, LayoutFollowsTheServerStatus) {
    serve({"a", "b", "c"});
    setHold(true);
    create();
    ASSERT_TRUE(buildPage());

    struct Row {
        const char* label;
        std::function<void()> reach;
        QString statusText;
        QString dot;
        bool connected;
        bool modelBox;
    };
    // These colours are read from the shared appearance at run time, so expectations follow
    // whichever appearance is active.
    const QString grey = hex(Appearance::shared().secondaryLabelColor());
    const QString red = hex(Appearance::shared().systemRed());
    const QString green = hex(kSuccess);
    const Row rows[] = {
        {"unknown", [] {}, QStringLiteral("確認中..."), grey, false, false},
        {"checking", [&] { scheduler.runPending(); }, QStringLiteral("接続を確認中..."), grey,
         false, false},
        {"connected with three models",
         [&] {
             // Lets the first held request be answered, then runs the virtual clock until the
             // manager lists all three models.
             releaseAfter(1);
             ASSERT_TRUE(
                 scheduler.runUntil([&] { return manager->availableModels().size() == 3; }));
         },
         QStringLiteral("接続済み（3個のモデル）"), green, true, true},
        {"connected with none",
         [&] {
             // The server now answers with no models: the status says connected, but the model box
             // gives way to the no-models text.
             serve({});
             model()->refresh();
             ASSERT_TRUE(scheduler.runUntil([&] { return manager->availableModels().isEmpty(); }));
         },
         QStringLiteral("接続済み（0個のモデル）"), green, true, false},
        {"disconnected",
         [&] {
             // With the server gone, checked() waits for the refresh's check to be answered before
             // the row is read.
             goDown();
             model()->refresh();
             ASSERT_TRUE(checked());
         },
         QStringLiteral("未検出"), red, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        row.reach();
        // Visibility and opacity are read only after the layout pass that follows the state
        // change.
        settle();
        EXPECT_EQ(text("statusText"), row.statusText);
        EXPECT_EQ(color("statusDot"), row.dot);
        EXPECT_EQ(shown("installHint"), !row.connected);
        EXPECT_EQ(shown("refreshButton"), row.connected);
        EXPECT_EQ(shown("setupGuideButton"), !row.connected);
        // The three setting cards are disabled and dimmed to 0.5 whenever the server is not
        // connected. The status card and the performance notice stay at full opacity in every
        // state.
        for (const char* section : {"enableCard", "modelCard", "instructionsCard"}) {
            EXPECT_EQ(item(section)->isEnabled(), row.connected) << section;
            EXPECT_DOUBLE_EQ(item(section)->opacity(), row.connected ? 1.0 : 0.5) << section;
        }
        EXPECT_DOUBLE_EQ(item("statusCard")->opacity(), 1.0);
        EXPECT_DOUBLE_EQ(item("performanceNotice")->opacity(), 1.0);
        EXPECT_EQ(shown("modelSelectBox"), row.modelBox);
        EXPECT_EQ(shown("noModelsText"), !row.modelBox);
    }
}

TEST_F(CustomInstructionsPageViewTest, TypingEnablesSaveAndTheCounterTurnsRedOverTheLimit) {
    start();
    ASSERT_TRUE(buildPage());
    EXPECT_TRUE(shown("placeholder"));
    EXPECT_EQ(text("counter"), QStringLiteral("0/2000"));
    EXPECT_FALSE(item("saveButton")->isEnabled());
    // With nothing to save, the button is disabled and dimmed to 0.6.
    EXPECT_DOUBLE_EQ(item("saveButton")->opacity(), 0.6);

    // Key clicks reach the editor only once the window is active and a click has given the editor
    // focus.
    host.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window()));
    host.click(item("editorArea"));
    // The string_view excludes the terminating null, so exactly six keys are sent and the counter
    // reads 6/2000.
    for (const char key : std::string_view("polite"))
        QTest::keyClick(&host.window(), key);
    settle();
    EXPECT_EQ(model()->instructionsText(), QStringLiteral("polite"));
    EXPECT_FALSE(shown("placeholder"));
    EXPECT_EQ(text("counter"), QStringLiteral("6/2000"));
    EXPECT_TRUE(item("saveButton")->isEnabled());
    EXPECT_DOUBLE_EQ(item("saveButton")->opacity(), 1.0);
    EXPECT_EQ(color("counter"), hex(Appearance::shared().secondaryLabelColor()));

    // The 2001 characters are set through the view model, not typed; the editor still shows all of
    // them and the counter turns red.
    model()->setInstructionsText(QString(2001, QLatin1Char('x')));
    settle();
    EXPECT_EQ(color("counter"), hex(Appearance::shared().systemRed()));
    EXPECT_EQ(item("editorArea")->property("text").toString().size(), 2001);

    // Saving stores the first 2000 characters. The editor is replaced by the stored text, so
    // nothing is left to save and the button disables.
    host.click(item("saveButton"));
    settle();
    EXPECT_EQ(manager->instructions().instructions, QString(2000, QLatin1Char('x')));
    EXPECT_EQ(item("editorArea")->property("text").toString().size(), 2000);
    EXPECT_EQ(text("counter"), QStringLiteral("2000/2000"));
    EXPECT_FALSE(item("saveButton")->isEnabled());
    EXPECT_FALSE(shown("saveError"));

    // A rewrite in progress shows the indicator on a disabled, undimmed button.
    model()->setInstructionsText(QStringLiteral("y"));
    // With unsaved text "y" and a rewrite running, the button is disabled but stays at opacity
    // 1.0, unlike the 0.6 it takes when there are no changes.
    port->showProcessing(true);
    settle();
    EXPECT_TRUE(shown("saveProgress"));
    EXPECT_FALSE(item("saveButton")->isEnabled());
    EXPECT_DOUBLE_EQ(item("saveButton")->opacity(), 1.0);
    port->showProcessing(false);
}

// A paste far beyond the limit goes in only up to ten times the limit; the counter still counts
// against 2000.
TEST_F(CustomInstructionsPageViewTest, APasteFarBeyondTheLimitIsCut) {
    start();
    ASSERT_TRUE(buildPage());
    host.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window()));
    host.click(item("editorArea"));
    // A 1,048,576-character clipboard text goes in only up to 20000 characters, ten times the 2000
    // limit.
    QGuiApplication::clipboard()->setText(QString(1024 * 1024, QLatin1Char('z')));
    QTest::keyClick(&host.window(), Qt::Key_V, Qt::ControlModifier);
    settle();
    EXPECT_EQ(model()->instructionsText().size(), 20000);
    EXPECT_EQ(text("counter"), QStringLiteral("20000/2000"));
    EXPECT_EQ(color("counter"), hex(Appearance::shared().systemRed()));
    // At the cap, one more typed key adds nothing.
    QTest::keyClick(&host.window(), 'a');
    EXPECT_EQ(model()->instructionsText().size(), 20000);
    // The application clipboard outlives this fixture, so it is emptied here.
    QGuiApplication::clipboard()->clear();
}

// The wheel over the editor scrolls the page while the editor has nothing to scroll, and the
// editor's own text once it is taller than the editor.
TEST_F(CustomInstructionsPageViewTest, TheWheelOverTheEditorScrollsThePage) {
    start();
    // At a height of 500 the page is taller than its window and can scroll; it starts at contentY
    // 250.
    ASSERT_TRUE(
        host.build("CustomInstructionsSettingsPage { width: 760; height: 500 }",
                   {{QStringLiteral("services"), QVariant::fromValue<QObject*>(services.get())}}));
    auto* page = item("pageScroll");
    auto* editor = item("editorScroll");
    ASSERT_TRUE(page && editor);
    page->setProperty("contentY", 250);
    settle();
    auto wheelOverEditor = [&] {
        const QPointF at = editor->mapToScene(QPointF(editor->width() / 2, editor->height() / 2));
        // An angle delta of -120 is one wheel notch downward; the pixel delta is left empty.
        QWheelEvent wheel(at, host.window().mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&host.window(), &wheel);
    };
    // This checks that the page's content reaches past 750 (500 + 250), so it can scroll further
    // than 250.
    ASSERT_GT(page->property("contentHeight").toDouble(), 500 + 250);

    wheelOverEditor();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->property("contentY").toDouble() > 250; }));

    QString lines;
    // Forty lines make the editor's content taller than the editor. The next wheel must then
    // scroll the editor, leaving the page at 250.
    for (int i = 0; i < 40; ++i)
        lines += QStringLiteral("- 行%1\n").arg(i);
    model()->setInstructionsText(lines);
    settle();
    ASSERT_GT(editor->property("contentHeight").toDouble(), editor->height());
    page->setProperty("contentY", 250);
    settle();
    wheelOverEditor();
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->property("contentY").toDouble() > 0; }));
    EXPECT_EQ(page->property("contentY").toDouble(), 250);
}

TEST_F(CustomInstructionsPageViewTest, AFailedSaveIsShownUnderTheEditor) {
    start();
    ASSERT_TRUE(buildPage());
    model()->setInstructionsText(QStringLiteral("残す"));
    // From here every file device fails its save. The text stays in the editor and the button
    // stays enabled, so the save can be tried again.
    PrivateFile::setDeviceFactoryForTesting(
        [](const QString& path) { return std::make_unique<test::FailingSaveDevice>(path); });
    host.click(item("saveButton"));
    settle();
    EXPECT_TRUE(shown("saveError"));
    EXPECT_EQ(text("saveErrorText"),
              QStringLiteral("保存できませんでした。入力した指示はまだ保存されていません"));
    EXPECT_EQ(item("editorArea")->property("text").toString(), QStringLiteral("残す"));
    EXPECT_TRUE(item("saveButton")->isEnabled());
}

TEST_F(CustomInstructionsPageViewTest, TheGuideOpensFromThePageTestsAndCloses) {
    goDown();
    start();
    ASSERT_TRUE(buildPage());
    // The guide's controls exist only once it opens, so the test waits up to 1000 ms for them.
    host.click(item("setupGuideButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("testButton"); }, 1000));
    EXPECT_FALSE(shown("testResultLine"));

    // Two models are served before the click, so this test's check succeeds; while it waits, the
    // button is disabled and the progress indicator shows.
    serve({"gemma2:2b", "phi3:mini"});
    host.click(item("testButton"));
    EXPECT_FALSE(item("testButton")->isEnabled());
    EXPECT_TRUE(shown("testProgress"));
    ASSERT_TRUE(scheduler.runUntil([&] { return manager->availableModels().size() == 2; }));
    settle();
    EXPECT_TRUE(shown("testResultLine"));
    EXPECT_EQ(text("testResultText"), QStringLiteral("接続成功！カスタム指示を使用できます"));
    EXPECT_EQ(text("statusText"), QStringLiteral("接続済み（2個のモデル）"));

    // Copy confirmation on one card, for 2.0 s.
    auto* row = item("recommended_2");
    ASSERT_TRUE(row);
    auto* button =
        qobject_cast<QQuickItem*>(test::findNamed(row, QStringLiteral("copyCommandButton")));
    auto* label = test::findNamed(row, QStringLiteral("copyLabel"));
    auto* flick = item("guideScroll");
    // The guide is scrolled to its end so that the copy button on the third recommended row is on
    // screen for the click.
    flick->setProperty("contentY", flick->property("contentHeight").toDouble() - flick->height());
    settle();
    host.click(button);
    settle();
    EXPECT_EQ(pasteboard->contents, QStringLiteral("ollama pull llama3.2:3b"));
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("コピー済み"));
    // The virtual clock passes the 2.0 s confirmation, and the label returns to its idle text.
    scheduler.advanceSeconds(2.0);
    settle();
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("コマンドをコピー"));

    // A failing test shows the red line.
    goDown();
    host.click(item("testButton"));
    // The status still says connected from the last test: wait for this test's answer.
    ASSERT_TRUE(scheduler.runUntil(
        [&] { return manager->connectionStatus().kind() == Kind::Disconnected; }));
    settle();
    EXPECT_EQ(text("testResultText"),
              QStringLiteral("接続できません。Ollamaが起動しているか確認してください"));
    EXPECT_EQ(color("testResultText"), hex(Appearance::shared().systemRed()));

    // Closing waits until the guide's controls are gone and the view model no longer asks for the
    // modal.
    host.click(item("closeButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("testButton"); }, 1000));
    EXPECT_FALSE(model()->showSetupModal());

    // Opened again, the guide starts without a result.
    host.click(item("setupGuideButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("testButton"); }, 1000));
    EXPECT_FALSE(shown("testResultLine"));
}

// Escape closes the setup guide as it closes the alerts.
TEST_F(CustomInstructionsPageViewTest, EscapeClosesTheGuide) {
    goDown();
    start();
    ASSERT_TRUE(buildPage());
    host.click(item("setupGuideButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("testButton"); }, 1000));
    // Escape is sent to the window, not to any one item inside the guide.
    QTest::keyClick(&host.window(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("testButton"); }, 1000));
    EXPECT_FALSE(model()->showSetupModal());
    // And it opens again afterwards.
    host.click(item("setupGuideButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("testButton"); }, 1000));
}

} // namespace
