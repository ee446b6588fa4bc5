// The card of one history entry, built in QML on the offscreen platform: its meta line, the
// rating, copy and menu buttons, what they report and when they are offered, the three-line
// limit, plain text, and the looks of the selected and idle card.
#include "support/QuickWaits.h"
#include "views/Appearance.h"
#include "views/ControlTestSupport.h"
#include "views/HistoryListColors.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillory;
using test::ControlHost;

namespace {

// The root holds every input of the card as a property that set() changes, and each signal appends
// a string to events. For example, choosing "positive" pushes "feedback:positive", while an empty
// choice pushes "feedback:". originalText is the body plus four more lines, and appContext carries
// markup so the tests can see whether it is drawn as markup.
const QByteArray kItem = R"(
Item {
    width: 600; height: 400
    property var events: []
    property string feedback: ""
    property bool selected: false
    property bool copied: false
    property bool original: false
    property string duration: ""
    property bool withApp: false
    property bool distinct: true
    property bool writable: true
    property string body: "短いテキスト"
    HistoryListItem {
        objectName: "item"
        width: 600
        entryId: "A"
        text: body
        originalText: "えーと、" + body + "\n二行目\n三行目\n四行目\n五行目"
        hasDistinctOriginal: distinct
        durationText: duration
        hasAppContext: withApp
        appContext: "<b>Editor</b>"
        timeAgo: "5分前"
        feedback: parent.feedback
        isSelected: selected
        isCopied: copied
        showingOriginal: original
        canChange: writable
        onSelect: events.push("select")
        onCopy: events.push("copy")
        onDeleteRequested: events.push("delete")
        onToggleOriginal: events.push("original")
        onFeedbackChosen: (value) => events.push("feedback:" + value)
    }
}
)";

// Builds kItem once per test on the offscreen platform. Tests drive the card only through the
// root's properties and read what it reports through the events list.
class HistoryListItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.build(kItem));
        // The pointer starts away from the card: not hovered.
        QTest::mouseMove(&host.window(), QPoint(591, 391));
        QTest::mouseMove(&host.window(), QPoint(590, 390));
        // Waits until the card reports that it is not hovered, so opacity and hover checks start
        // from the idle card.
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !host.item("item")->property("isHovered").toBool(); }));
    }
    // Appearance is shared, so the dark appearance forced by SelectedCardLooks must not reach
    // later tests.
    void TearDown() override { Appearance::shared().setForcedDark(std::nullopt); }
    // Writes a property of the root item; the card's bindings to the root then follow at once.
    void set(const char* name, const QVariant& value) { host.root()->setProperty(name, value); }
    // Returns the events reported so far and empties the list. Each call therefore sees only what
    // happened since the previous call.
    QStringList events() {
        QStringList list;
        for (const QVariant& event : host.list("events"))
            list << event.toString();
        host.root()->setProperty("events", QVariantList());
        return list;
    }
    // isVisible is false as well when an ancestor is hidden, not only when the item itself is
    // hidden.
    bool shown(const char* name) { return host.item(name)->isVisible(); }
    // Opens the card's menu with its button; true once it has opened and placed its entries.
    bool openMenu() {
        host.click(host.item("menuButton"));
        // The menu is looked up after the click. If it is missing, the wait returns false rather
        // than reading through a null pointer.
        QObject* menu = test::findNamed(host.root(), QStringLiteral("entryMenu"));
        // Waiting for layout gives the menu's entries their geometry, so later clicks on them land
        // inside them.
        return QTest::qWaitFor([&] { return menu && menu->property("opened").toBool(); }) &&
               test::waitForLayout(host.window());
    }

    ControlHost host;
};

} // namespace

TEST_F(HistoryListItemTest, MetaLineShowsOnlyWhatTheEntryHas) {
    EXPECT_EQ(host.item("timeAgo")->property("text").toString(), QStringLiteral("5分前"));
    EXPECT_FALSE(shown("duration"));
    EXPECT_FALSE(shown("appContext"));

    set("duration", QStringLiteral("1:15"));
    set("withApp", true);
    EXPECT_TRUE(shown("duration"));
    EXPECT_EQ(host.item("duration")->property("text").toString(), QStringLiteral("1:15"));
    EXPECT_TRUE(shown("appContext"));
    // The application name is shown as stored, never as markup.
    EXPECT_EQ(host.item("appContext")->property("textFormat").toInt(), 0);
    EXPECT_EQ(host.item("entryText")->property("textFormat").toInt(), 0);
}

TEST_F(HistoryListItemTest, RatingButtonsSendTheValueToStoreOrNone) {
    struct Case {
        const char* current;
        const char* button;
        const char* sent;
    };
    // Clicking the button of the rating already held sends an empty value, which clears it. The
    // other button sends its own value. For example, "negative" with goodButton sends
    // "feedback:positive". The card's feedback is only bound to the root, so each case starts from
    // the value that set writes.
    const Case cases[] = {
        {"", "goodButton", "feedback:positive"},         {"positive", "goodButton", "feedback:"},
        {"positive", "badButton", "feedback:negative"},  {"negative", "badButton", "feedback:"},
        {"negative", "goodButton", "feedback:positive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " " + c.button);
        set("feedback", QString::fromLatin1(c.current));
        host.click(host.item(c.button));
        EXPECT_EQ(events(), QStringList{QString::fromLatin1(c.sent)});
    }
    set("feedback", QStringLiteral("positive"));
    // Only the button matching the held rating is marked active.
    EXPECT_TRUE(host.item("goodButton")->property("active").toBool());
    EXPECT_FALSE(host.item("badButton")->property("active").toBool());
}

TEST_F(HistoryListItemTest, ButtonsDoNotSelectTheCardButTheTextDoes) {
    // The copy button reports only copy, not select. The text and the time label both select the
    // card.
    host.click(host.item("copyButton"));
    EXPECT_EQ(events(), QStringList{"copy"});
    host.click(host.item("entryText"));
    EXPECT_EQ(events(), QStringList{"select"});
    host.click(host.item("timeAgo"));
    EXPECT_EQ(events(), QStringList{"select"});
}

TEST_F(HistoryListItemTest, CopyButtonShowsTheCopiedState) {
    auto* copy = host.item("copyButton");
    EXPECT_EQ(copy->property("symbol").toString(), QStringLiteral("doc.on.doc"));
    EXPECT_EQ(copy->property("tooltip").toString(), QStringLiteral("コピー"));
    set("copied", true);
    EXPECT_EQ(copy->property("symbol").toString(), QStringLiteral("checkmark"));
    EXPECT_EQ(copy->property("tooltip").toString(), QStringLiteral("コピーしました"));
    EXPECT_TRUE(copy->property("active").toBool());
}

TEST_F(HistoryListItemTest, ButtonsDimmedUnlessHoveredOrSelectedAndStillClickable) {
    auto* buttons = host.item("actionButtons");
    // Idle buttons are drawn at 40 percent opacity. Selecting or hovering the card raises them to
    // full opacity.
    EXPECT_DOUBLE_EQ(buttons->opacity(), 0.4);
    set("selected", true);
    EXPECT_DOUBLE_EQ(buttons->opacity(), 1.0);
    set("selected", false);
    EXPECT_DOUBLE_EQ(buttons->opacity(), 0.4);
    // A dimmed button still acts.
    host.click(host.item("badButton"));
    EXPECT_EQ(events(), QStringList{"feedback:negative"});
    host.hover(host.item("entryText"));
    EXPECT_DOUBLE_EQ(buttons->opacity(), 1.0);
}

TEST_F(HistoryListItemTest, LongTextShowsThreeLinesAndTheOriginalInFull) {
    // Thirty repetitions are far more than three lines at the card's 600 pixel width.
    QString longText;
    for (int i = 0; i < 30; ++i)
        longText += QStringLiteral("とても長い文字起こしのテキストです。");
    set("body", longText);
    auto* text = host.item("entryText");
    EXPECT_EQ(text->property("lineCount").toInt(), 3);
    EXPECT_TRUE(text->property("truncated").toBool());
    set("original", true);
    // The original, shown in full, is the body plus four more lines, so it runs past three lines.
    EXPECT_GT(text->property("lineCount").toInt(), 3);
    EXPECT_FALSE(text->property("truncated").toBool());
    set("original", false);
    EXPECT_EQ(text->property("lineCount").toInt(), 3);
}

TEST_F(HistoryListItemTest, MenuOffersTheOriginalOnlyWhenItDiffers) {
    ASSERT_TRUE(openMenu());
    auto* toggle = host.item("toggleOriginalItem");
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("オリジナルを表示"));
    set("original", true);
    EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("最終テキストを表示"));
    // The toggle entry reports original, and the card's text is left as the root's property says.
    host.click(toggle);
    EXPECT_EQ(events(), QStringList{"original"});

    set("distinct", false);
    // The menu is opened again before the hidden entry is checked.
    ASSERT_TRUE(openMenu());
    EXPECT_FALSE(toggle->isVisible());
    // A hidden entry also takes no height, so it leaves no gap in the menu.
    EXPECT_EQ(toggle->height(), 0);
    host.click(host.item("deleteItem"));
    EXPECT_EQ(events(), QStringList{"delete"});
}

// A history that cannot be changed offers neither rating nor delete: the rating it holds stays as
// a mark that does nothing when clicked, copying stays, and so does the menu while it has the
// original text to show.
TEST_F(HistoryListItemTest, RatingAndDeleteOnlyWhileTheHistoryCanChange) {
    // The columns hold the inputs (writable, distinct original, held rating) and the expected
    // results (good button, bad button, menu button shown). For example, the read-only row rated
    // "positive" without a distinct original shows only the good button, as a mark, and no menu.
    const struct {
        bool writable;
        bool distinct;
        const char* feedback;
        bool good;
        bool bad;
        bool menu;
    } cases[] = {
        {true, true, "", true, true, true},
        {true, false, "negative", true, true, true},
        {false, true, "", false, false, true},
        {false, false, "", false, false, false},
        {false, false, "positive", true, false, false},
        {false, true, "negative", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.writable ? "writable" : "read-only") +
                     (c.distinct ? ", distinct original" : ", no distinct original") + ", rated '" +
                     c.feedback + "'");
        set("writable", c.writable);
        set("distinct", c.distinct);
        set("feedback", QString::fromLatin1(c.feedback));
        EXPECT_EQ(shown("goodButton"), c.good);
        EXPECT_EQ(shown("badButton"), c.bad);
        EXPECT_TRUE(shown("copyButton"));
        if (!c.writable) {
            ASSERT_TRUE(test::waitForLayout(host.window())); // the row places a mark it shows
            events();                                        // drops what earlier rows reported
            // Only the ratings shown as marks are clicked, so the check covers exactly the marks
            // that this row places.
            for (const char* rating : {"goodButton", "badButton"})
                if (shown(rating))
                    host.click(host.item(rating));
            // A click on the mark is a click on the card.
            EXPECT_TRUE(events().filter(QStringLiteral("feedback")).isEmpty())
                << "a held rating is only a mark";
        }
        // ASSERT stops the case here, because openMenu cannot succeed when the button is absent.
        ASSERT_EQ(shown("menuButton"), c.menu);
        if (!c.menu)
            continue;
        ASSERT_TRUE(openMenu());
        EXPECT_EQ(shown("toggleOriginalItem"), c.distinct);
        EXPECT_EQ(shown("deleteItem"), c.writable);
        QObject* menu = test::findNamed(host.root(), QStringLiteral("entryMenu"));
        // The menu is closed, and the case waits until it is no longer visible, so the next case
        // opens it fresh and reads its own entries.
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }));
    }
}

TEST_F(HistoryListItemTest, SelectedCardLooks) {
    auto* card = host.item("card");
    EXPECT_FALSE(shown("selectionBar"));
    set("selected", true);
    EXPECT_TRUE(shown("selectionBar"));
    // The selection bar is 3 pixels wide, sits one pixel left of the card and is 16 pixels shorter
    // than the card.
    EXPECT_EQ(host.item("selectionBar")->width(), 3);
    EXPECT_EQ(host.item("selectionBar")->x(), -1);
    EXPECT_EQ(host.item("selectionBar")->height(), card->height() - 16);
    const auto fill = [card] { return card->property("color").value<QColor>(); };
    Appearance::shared().setForcedDark(false);
    EXPECT_EQ(fill(), QColor::fromRgbF(0.922f, 0.961f, 1.0f));
    Appearance::shared().setForcedDark(true);
    // In dark appearance, the selected fill comes from HistoryListColors::cardFill and is
    // translucent, with alpha near 0.2.
    EXPECT_EQ(fill(), HistoryListColors::cardFill(true, false, true));
    EXPECT_NEAR(card->property("color").value<QColor>().alphaF(), 0.2, 0.01);
    set("selected", false);
    // Dark appearance is still forced here, so this is the fill of the unselected card in dark
    // appearance.
    EXPECT_EQ(card->property("color").value<QColor>(), QColor::fromRgbF(0.12f, 0.12f, 0.13f));
}
