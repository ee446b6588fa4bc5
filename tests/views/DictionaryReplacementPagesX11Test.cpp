// The dictionary and replacement pages in the settings window on a private X display, in light
// and dark appearance: onboarding, empty states, lists with a hovered row, and the rule sheet and
// the add row with an error. Screenshots go to QUILLORY_SCREENSHOT_DIR when it is set.
#include "common/UserDefaults.h"
#include "managers/DictionaryManager.h"
#include "managers/ReplacementManager.h"
#include "models/SettingsManager.h"
#include "support/QuickWaits.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"
#include "views/Appearance.h"
#include "views/QmlTestSupport.h"
#include "views/SettingsPageServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace quillory;

namespace {

// Types `text` into the window's focused item, one key event per character.
void typeText(QWindow* window, const QString& text) {
    // Letters go out with the Qt::Key of their upper-case code, which is how Qt numbers letter
    // keys, so 'q' becomes Key_Q with text "q". Non-ASCII characters such as 署名 go out as
    // Key_unknown, and the field takes them from the event text.
    for (const QChar c : text) {
        const auto key = c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, window, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, window, key, QString(c), Qt::NoModifier);
    }
}

// Member order is construction order. The folder exists before the dictionary, defaults and
// replacements built on it, and defaults exists before the replacement and settings managers that
// take it.
class PagesWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Mesa's software renderer stays loaded so that the leak checker can name it.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
        // These are wired before any page is built, so the QML settings view works on these
        // managers.
        services.setDictionaryPort(&dictionary);
        services.setReplacementPort(&replacements);
    }
    void TearDown() override {
        // The view goes before the window it sits in. Appearance::shared() is process-wide, so the
        // forced appearance is cleared; otherwise the next test would inherit it.
        view.reset();
        Appearance::shared().setForcedDark(std::nullopt);
    }
    void build(const QString& page) {
        // Dropping the old view first keeps a single SettingsView under the window, so item()
        // cannot find a name in a stale page. initialItem picks the page, and services is the
        // object wired in SetUp.
        view.reset();
        window.resize(980, 720);
        view.reset(qobject_cast<QQuickItem*>(
            qml.createFile(QStringLiteral("SettingsView.qml"),
                           {{QStringLiteral("initialItem"), page},
                            {QStringLiteral("services"), QVariant::fromValue<QObject*>(&services)}})
                .release()));
        ASSERT_TRUE(view);
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(980, 720));
        window.setTitle(QStringLiteral("Quillory 設定"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The page fades in.
        ASSERT_TRUE(QTest::qWaitFor([this] {
            // The page's parent is what fades. Waiting for opacity 1.0 keeps a screenshot from
            // catching a half-faded page.
            auto* page = view->property("currentPage").value<QQuickItem*>();
            return page && page->parentItem() && page->parentItem()->opacity() == 1.0;
        }));
    }
    // Rows a list replaced linger until deferred deletion; they must not be found instead.
    QQuickItem* item(const char* name) const {
        // Because the search starts at the window's content item, a name that has left the tree
        // gives null. The wait for the closed sheet at the end of the replacement test depends on
        // that.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return qobject_cast<QQuickItem*>(
            test::findNamed(window.contentItem(), QString::fromLatin1(name)));
    }
    QPoint centre(QQuickItem* target) const {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void click(QQuickItem* target) {
        ASSERT_TRUE(target);
        ASSERT_TRUE(test::waitForLayout(window));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre(target));
    }
    void hover(QQuickItem* target) {
        ASSERT_TRUE(target);
        // Columns place their children when the next frame is prepared: the row has its place
        // after that.
        ASSERT_TRUE(test::waitForLayout(window));
        // The two moves go to different points, so the pointer really travels onto the row even
        // when the previous event left it at the same centre.
        QTest::mouseMove(&window, centre(target) + QPoint(1, 1));
        QTest::mouseMove(&window, centre(target));
    }
    void keep(const QString& name) { test::Screenshots::keep(window, name); }

    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("pages-window"));
    DictionaryManager dictionary{folder};
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ReplacementManager replacements{folder, &defaults};
    SettingsManager settingsManager{defaults};
    SettingsPageServices services{settingsManager};
    test::QmlTestEngine qml;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

} // namespace

TEST_F(PagesWindow, DictionaryPageInBothAppearances) {
    // Light runs first, then dark, and SCOPED_TRACE names the pass in a failure. Words are deleted
    // from a copy of entries() because deleteWord changes the list being walked, and each pass
    // needs the empty state again.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        Appearance::shared().setForcedDark(dark);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        for (const auto& entry : QList(dictionary.entries()))
            dictionary.deleteWord(entry.id);
        build(QStringLiteral("dictionary"));
        ASSERT_TRUE(item("emptyState")->isVisible());
        keep(QStringLiteral("dictionary-empty") + suffix);

        // The words are added after the page is built, so the list must follow the manager without
        // a rebuild. The typed "quillory" differs only in case from "Quillory", and errorLine must
        // show for it.
        for (const char* word : {"Kubernetes", "Quillory", "<b>PostgreSQL</b>", "クイロリー"})
            dictionary.addWord(QString::fromUtf8(word));
        click(item("headerAddButton"));
        typeText(&window, QStringLiteral("quillory"));
        QTest::keyClick(&window, Qt::Key_Return);
        ASSERT_TRUE(item("errorLine")->isVisible());
        hover(item("wordRow_1"));
        // isHovered follows the pointer only after a frame, so the wait allows up to two seconds.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return item("wordRow_1")->property("isHovered").toBool(); }, 2000));
        keep(QStringLiteral("dictionary-list-error-hover") + suffix);
    }
}

TEST_F(PagesWindow, ReplacementPageInBothAppearances) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        Appearance::shared().setForcedDark(dark);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        // Rules are deleted from a copy for the same reason as the words.
        for (const auto& rule : QList(replacements.rules()))
            replacements.deleteRule(rule.id);
        // The onboarding flag is removed so that the card shows again at the start of each pass.
        defaults.remove(QStringLiteral("hasSeenReplacementOnboarding"));
        build(QStringLiteral("replacement"));
        ASSERT_TRUE(item("onboardingCard")->isVisible());
        keep(QStringLiteral("replacement-onboarding") + suffix);

        click(item("onboardingCloseButton"));
        ASSERT_TRUE(item("emptyState")->isVisible());
        keep(QStringLiteral("replacement-empty") + suffix);

        // The rules go in while the page is showing, and one has a two-line replacement, so the
        // empty state must turn into a list in place.
        replacements.addRule(QStringLiteral("署名"),
                             QStringLiteral("よろしくお願いいたします。\n山田"));
        replacements.addRule(QStringLiteral("仕事メール"),
                             QStringLiteral("your.name@example.co.jp"));
        replacements.addRule(
            QStringLiteral("カレンダーリンク"),
            QStringLiteral("https://calendar.example.com/your-name/30min?ref=quillory-settings"));
        hover(item("ruleRow_1"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return item("ruleRow_1")->property("isHovered").toBool(); }, 2000));
        keep(QStringLiteral("replacement-list-hover") + suffix);

        click(item("headerAddButton"));
        // The sheet is there once its trigger field has the keys.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QQuickItem* field = item("triggerField");
            return field && field->hasActiveFocus();
        }));
        typeText(&window, QStringLiteral("Calendar"));
        // Clicking the area moves the keys to it. The two EXPECT_EQ lines check that each field
        // got only its own typing.
        click(item("replacementArea"));
        typeText(&window, QStringLiteral("https://example.com"));
        EXPECT_EQ(item("triggerField")->property("text").toString(), QStringLiteral("Calendar"));
        EXPECT_EQ(item("replacementArea")->property("text").toString(),
                  QStringLiteral("https://example.com"));
        // A trigger that differs only in case from another rule's.
        click(item("triggerField"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("triggerField")->hasActiveFocus(); }, 2000));
        // Ctrl+A selects the field's text, so the next typing replaces "Calendar" with the trigger
        // of an existing rule, and submitting must show sheetErrorLine instead of adding a rule.
        QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
        typeText(&window, QStringLiteral("署名"));
        click(item("submitButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("sheetErrorLine")->isVisible(); }, 2000));
        keep(QStringLiteral("replacement-sheet-error") + suffix);
        click(item("cancelButton"));
        // The sheet is gone once triggerField can no longer be found, which item() sees only
        // because it flushes deferred deletes. The next pass then starts without a sheet.
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("triggerField") == nullptr; }, 2000));
    }
}
