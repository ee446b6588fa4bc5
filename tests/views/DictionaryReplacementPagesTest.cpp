// The dictionary and replacement pages as QML over the real stores: the buttons, the add row's
// keys and focus, the sheet's presentation, Return in the trigger field, and user texts shown as
// plain text.
#include "common/UserDefaults.h"
#include "managers/DictionaryManager.h"
#include "managers/ReplacementManager.h"
#include "models/SettingsManager.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "views/ControlTestSupport.h"
#include "views/SettingsPageServices.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillory;
using test::ControlHost;

namespace {

// Types `text` into the window's focused item, one key event per character.
void typeText(QWindow* window, const QString& text) {
    // Each character becomes a press and a release carrying the character as text. The focused
    // field receives the text, whatever key code the event has.
    for (const QChar c : text) {
        // For printable ASCII the Qt::Key value equals the uppercase code: 'b' gives Qt::Key_B and
        // '<' gives Qt::Key_Less. Other characters are sent as Qt::Key_unknown with their text.
        const auto key = c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, window, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, window, key, QString(c), Qt::NoModifier);
    }
}

QString textOf(QQuickItem* item) {
    // A missing item yields "<missing>", so a comparison fails on the text instead of
    // dereferencing null.
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

class PagesTest : public ::testing::Test {
protected:
    // The ports are set in the constructor, before any test builds a page.
    PagesTest() {
        services.setDictionaryPort(&dictionary);
        services.setReplacementPort(&replacements);
    }

    // Wraps the named page type in a 900×700 Item whose services property is given as an initial
    // property, then builds it in the host.
    bool buildPage(const char* type) {
        const QByteArray body =
            QByteArray("Item { width: 900; height: 700; property var services\n") + type +
            " { objectName: \"page\"; anchors.fill: parent; services: "
            "parent.services } }";
        return host.build(body,
                          {{QStringLiteral("services"), QVariant::fromValue<QObject*>(&services)}});
    }
    // Rows a list replaced linger until deferred deletion; they must not be found instead.
    QQuickItem* item(const char* name) const {
        // Delivering pending deferred deletions first makes sure that replaced rows are really
        // gone before the name lookup.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return host.item(name);
    }
    bool shown(const char* name) const {
        QQuickItem* found = item(name);
        // A missing item counts as not shown, so the check also works before an item is created
        // and after it is destroyed.
        return found && found->isVisible();
    }
    void type(const QString& text) { typeText(&host.window(), text); }
    void press(Qt::Key key) { QTest::keyClick(&host.window(), key); }

    test::VirtualScheduler scheduler;
    test::LogCapture logs;
    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("pages"));
    // Both stores use the same folder, and the replacement store also takes defaults, which is
    // declared before it.
    DictionaryManager dictionary{folder};
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ReplacementManager replacements{folder, &defaults};
    SettingsManager settingsManager{defaults};
    SettingsPageServices services{settingsManager};
    // Declared last, so the scene is destroyed before the stores and services it uses.
    ControlHost host{{900, 700}};
};

TEST_F(PagesTest, DictionaryRowAddsOnReturnAndStaysReady) {
    ASSERT_TRUE(buildPage("DictionarySettingsPage"));
    EXPECT_EQ(textOf(item("pageTitle")), QStringLiteral("辞書"));
    EXPECT_EQ(textOf(item("wordCounter")), QStringLiteral("0/800 単語"));
    EXPECT_TRUE(shown("emptyState"));
    EXPECT_FALSE(shown("addWordInputRow"));

    // The empty state's button opens the row with the keys in the word field; Add stays off while
    // the field is empty.
    host.click(item("firstWordButton"));
    ASSERT_TRUE(shown("addWordInputRow"));
    EXPECT_FALSE(shown("emptyState"));
    EXPECT_TRUE(item("wordField")->hasActiveFocus());
    EXPECT_FALSE(item("addButton")->isEnabled());

    // Return in the empty field shows the message; typing removes it.
    press(Qt::Key_Return);
    EXPECT_TRUE(shown("errorLine"));
    EXPECT_EQ(textOf(item("errorText")), QStringLiteral("単語を入力してください"));
    // The markup is typed one key per character, and typing removes the error line.
    type(QStringLiteral("<b>Bold</b>"));
    EXPECT_FALSE(shown("errorLine"));
    EXPECT_TRUE(item("addButton")->isEnabled());
    press(Qt::Key_Return);

    EXPECT_EQ(dictionary.entries().size(), 1);
    EXPECT_EQ(textOf(item("wordField")), QString());
    // After Return adds the word, the field is emptied and keeps the focus for the next word.
    EXPECT_TRUE(item("wordField")->hasActiveFocus());
    EXPECT_TRUE(shown("addWordInputRow"));
    EXPECT_EQ(textOf(item("wordCounter")), QStringLiteral("1/800 単語"));
    QQuickItem* row = item("wordRow_0");
    ASSERT_TRUE(row);
    // The word is shown as typed, markup and all.
    QQuickItem* wordText =
        qobject_cast<QQuickItem*>(test::findNamed(row, QStringLiteral("wordText")));
    EXPECT_EQ(textOf(wordText), QStringLiteral("<b>Bold</b>"));
    EXPECT_EQ(wordText->property("textFormat").toInt(), 0); // Text.PlainText

    // The same word again keeps the text and outlines the field in red.
    type(QStringLiteral("<B>BOLD</B>"));
    // The uppercase markup matches the stored word without regard to case, so the click is refused
    // with the duplicate message.
    host.click(item("addButton"));
    EXPECT_EQ(textOf(item("errorText")), QStringLiteral("この単語は既に登録されています"));
    EXPECT_EQ(textOf(item("wordField")), QStringLiteral("<B>BOLD</B>"));

    // The error line moved the rows (hovering waits for the column to place them).
    host.hover(row);
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->property("isHovered").toBool(); }, 2000));
    host.click(qobject_cast<QQuickItem*>(test::findNamed(row, QStringLiteral("deleteButton"))));
    EXPECT_TRUE(dictionary.entries().isEmpty());
    // The row is still open, so the emptied list does not bring back the empty state.
    EXPECT_TRUE(shown("addWordInputRow"));
    EXPECT_FALSE(shown("emptyState"));

    // Closing the row is what brings the empty state back.
    host.click(item("closeButton"));
    EXPECT_TRUE(shown("emptyState"));
    EXPECT_FALSE(shown("addWordInputRow"));
}

// The rows of the list, top to bottom, as the page's Repeater holds them.
QList<QQuickItem*> listRows(QQuickItem* repeater) {
    // Rows are fetched through the Repeater's itemAt, by index, so the list reflects the
    // Repeater's current order.
    QList<QQuickItem*> rows;
    const int count = repeater->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, row),
                                  Q_ARG(int, i));
        rows.append(row);
    }
    return rows;
}

// A full list is not built anew for one change: the rows that stay keep their delegates.
TEST_F(PagesTest, AddingOrDeletingChangesOnlyThatRow) {
    // The five words are stored before the page is built, so the list starts full.
    for (int i = 0; i < 5; ++i)
        dictionary.addWord(QStringLiteral("word%1").arg(i));
    ASSERT_TRUE(buildPage("DictionarySettingsPage"));
    QQuickItem* words = item("wordRows");
    ASSERT_TRUE(words);
    const QList<QQuickItem*> before = listRows(words);
    ASSERT_EQ(before.size(), 5);

    dictionary.addWord(QStringLiteral("Kubernetes"));
    QList<QQuickItem*> after = listRows(words);
    ASSERT_EQ(after.size(), 6);
    // The new word is inserted at index 0, and the five existing delegates stay, shifted down by
    // one.
    EXPECT_EQ(after.mid(1), before);
    EXPECT_EQ(after[0]->property("word").toString(), QStringLiteral("Kubernetes"));
    // Object names follow the index, so the former first row is now named wordRow_1.
    EXPECT_EQ(after[1]->objectName(), QStringLiteral("wordRow_1"));

    // Entries are newest first: Kubernetes, word4, word3, word2, word1, word0. Index 3 is word2,
    // which was before[2], so the other four delegates remain.
    dictionary.deleteWord(dictionary.entries()[3].id);
    after = listRows(words);
    ASSERT_EQ(after.size(), 5);
    EXPECT_EQ(after.mid(1), QList<QQuickItem*>({before[0], before[1], before[3], before[4]}));

    // A replacement rule edited in place keeps its row and shows the new texts.
    for (int i = 0; i < 3; ++i)
        replacements.addRule(QStringLiteral("trigger%1").arg(i), QStringLiteral("text"));
    // Building again replaces the dictionary scene with the replacement page.
    ASSERT_TRUE(buildPage("ReplacementSettingsPage"));
    QQuickItem* rules = item("ruleRows");
    ASSERT_TRUE(rules);
    const QList<QQuickItem*> ruleRows = listRows(rules);
    ASSERT_EQ(ruleRows.size(), 3);
    ReplacementRule edited = replacements.rules()[1];
    // The id and trigger are kept and only the replacement changes, so the same delegate shows the
    // new preview.
    replacements.updateRule(edited.id, edited.trigger, QStringLiteral("新しい置換"));
    EXPECT_EQ(listRows(rules), ruleRows);
    EXPECT_EQ(ruleRows[1]->property("preview").toString(), QStringLiteral("新しい置換"));
    replacements.deleteRule(replacements.rules()[0].id);
    // Deleting the first rule drops only its row.
    EXPECT_EQ(listRows(rules), ruleRows.mid(1));
}

// A field clicked while the sheet still fades in keeps the keys once it has opened.
TEST_F(PagesTest, AFieldClickedDuringTheSheetsFadeInKeepsTheFocus) {
    ASSERT_TRUE(buildPage("ReplacementSettingsPage"));
    host.click(item("onboardingAddButton"));
    // The sheet lives in the window's overlay, so it is searched from the content item rather than
    // from the page.
    QObject* sheet = test::findNamed(host.window().contentItem(), QStringLiteral("ruleSheet"));
    ASSERT_TRUE(sheet);
    ASSERT_FALSE(sheet->property("opened").toBool());
    // The click lands while the sheet has not finished opening.
    host.click(item("replacementArea"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }));
    EXPECT_TRUE(item("replacementArea")->hasActiveFocus());
    type(QStringLiteral("https://example.com"));
    EXPECT_EQ(textOf(item("replacementArea")), QStringLiteral("https://example.com"));
    // Everything typed went to the replacement area and none of it to the trigger field.
    EXPECT_EQ(textOf(item("triggerField")), QString());
}

// Escape closes the rule sheet as it closes the alerts, from either input, storing nothing.
TEST_F(PagesTest, EscapeClosesTheRuleSheetWithoutStoring) {
    ASSERT_TRUE(buildPage("ReplacementSettingsPage"));
    QObject* pageViewModel = item("page")->property("viewModel").value<QObject*>();
    ASSERT_TRUE(pageViewModel);
    // Each input is tried on its own, reopening the sheet each time.
    for (const char* input : {"triggerField", "replacementArea"}) {
        SCOPED_TRACE(input);
        host.click(item("onboardingAddButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("triggerField"); }));
        host.click(item(input));
        ASSERT_TRUE(item(input)->hasActiveFocus());
        type(QStringLiteral("cal"));
        press(Qt::Key_Escape);
        // The sheet's items are destroyed when it closes, so the trigger field disappearing marks
        // the close.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !item("triggerField"); }));
        EXPECT_EQ(pageViewModel->property("sheet").value<QObject*>(), nullptr);
        EXPECT_TRUE(replacements.rules().isEmpty());
    }
}

TEST_F(PagesTest, ReplacementSheetFromOnboardingToListAndBack) {
    ASSERT_TRUE(buildPage("ReplacementSettingsPage"));
    // The counter shows the limit of 100 rules, and the onboarding card takes the place of the
    // list while there are no rules.
    EXPECT_EQ(textOf(item("ruleCounter")), QStringLiteral("0/100 ルール"));
    EXPECT_TRUE(shown("onboardingCard"));
    EXPECT_FALSE(shown("rulesCard"));

    host.click(item("onboardingAddButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("ruleSheet") || shown("triggerField"); }));
    EXPECT_EQ(textOf(item("sheetTitle")), QStringLiteral("置換ルールを追加"));
    EXPECT_EQ(textOf(qobject_cast<QQuickItem*>(
                  test::findNamed(item("submitButton"), QStringLiteral("buttonText")))),
              QStringLiteral("追加"));
    // The trigger field has the keys as soon as the sheet shows.
    ASSERT_TRUE(item("triggerField")->hasActiveFocus());
    // Submit is off while the sheet is empty.
    EXPECT_FALSE(item("submitButton")->isEnabled());

    // Return in the trigger field neither adds nor closes.
    type(QStringLiteral("<i>cal</i>"));
    press(Qt::Key_Return);
    EXPECT_TRUE(replacements.rules().isEmpty());
    EXPECT_TRUE(item("triggerField")->isVisible());

    // In the replacement area Return inserts a line break instead of submitting.
    host.click(item("replacementArea"));
    type(QStringLiteral("https://example.com"));
    press(Qt::Key_Return);
    type(QStringLiteral("line 2"));
    EXPECT_EQ(textOf(item("replacementCounter")), QStringLiteral("26/2000"));
    ASSERT_TRUE(item("submitButton")->isEnabled());
    host.click(item("submitButton"));
    ASSERT_EQ(replacements.rules().size(), 1);
    EXPECT_EQ(replacements.rules()[0].replacement, QStringLiteral("https://example.com\nline 2"));
    // A successful add closes the sheet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !item("triggerField"); }));

    EXPECT_TRUE(shown("rulesCard"));
    EXPECT_FALSE(shown("onboardingCard"));
    QQuickItem* row = item("ruleRow_0");
    ASSERT_TRUE(row);
    QQuickItem* trigger =
        qobject_cast<QQuickItem*>(test::findNamed(row, QStringLiteral("triggerText")));
    EXPECT_EQ(textOf(trigger), QStringLiteral("<i>cal</i>"));
    // Value 0 is Text.PlainText, so the trigger's markup is shown as text and not rendered.
    EXPECT_EQ(trigger->property("textFormat").toInt(), 0); // Text.PlainText

    // Edit: the sheet starts from the rule; a refused save shows its line and stays.
    host.hover(row);
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->property("isHovered").toBool(); }, 2000));
    host.click(qobject_cast<QQuickItem*>(test::findNamed(row, QStringLiteral("editButton"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("triggerField") != nullptr; }));
    EXPECT_EQ(textOf(item("sheetTitle")), QStringLiteral("置換ルールを編集"));
    EXPECT_EQ(textOf(item("triggerField")), QStringLiteral("<i>cal</i>"));
    host.click(item("triggerField"));
    // The 10 characters of the trigger plus 50 more make 60, over the 50-character limit, so
    // saving is refused.
    type(QString(50, QLatin1Char('x')));
    host.click(item("submitButton"));
    EXPECT_TRUE(shown("sheetErrorLine"));
    EXPECT_EQ(textOf(item("sheetErrorText")),
              QStringLiteral("トリガーは50文字以内で入力してください"));
    // Any edit removes the sheet's error line.
    type(QStringLiteral("y"));
    EXPECT_FALSE(shown("sheetErrorLine"));
    // Cancel closes without saving, so the stored trigger is unchanged.
    host.click(item("cancelButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !item("triggerField"); }));
    EXPECT_EQ(replacements.rules()[0].trigger, QStringLiteral("<i>cal</i>"));

    // With its last rule gone, the page shows the onboarding card again because it has not yet
    // been closed.
    host.click(qobject_cast<QQuickItem*>(test::findNamed(row, QStringLiteral("deleteButton"))));
    EXPECT_TRUE(replacements.rules().isEmpty());
    EXPECT_TRUE(shown("onboardingCard"));
    // Closing the onboarding card records that in defaults and shows the rules card with its empty
    // state.
    host.click(item("onboardingCloseButton"));
    EXPECT_TRUE(shown("rulesCard"));
    EXPECT_TRUE(shown("emptyState"));
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("hasSeenReplacementOnboarding")));
}

} // namespace
