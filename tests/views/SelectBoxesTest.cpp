// The select boxes, the dropdown row and the radio rows: the open/close table, picks and their
// writes, the list's place and size, the highlight, and the keyboard focus left where it was.
#include "views/Appearance.h"
#include "views/ControlTestSupport.h"
#include "views/SelectBoxState.h"
#include "views/SettingsControlColors.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillory;
using test::ControlHost;

namespace {

// Field and popup both reduce to window coordinates, so their rects compare directly.
QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Components are 0…1 and alpha is opaque by default. The tests compare rgba(), which is 8 bits a
// channel, so tiny float differences round away.
QColor rgb(double r, double g, double b, double a = 1) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            static_cast<float>(a));
}

// A string box over three options with a text field that holds the keyboard focus, a box near
// the window's bottom with many options, and an empty one.
const QByteArray kBoxes = R"(
Item {
    width: 800; height: 700
    property var chosen: "b"
    property var writes: []
    TextField { objectName: "field"; x: 500; y: 10; width: 200 }
    CustomSelectBoxString {
        objectName: "box"
        x: 20; y: 20
        selection: chosen
        options: ["a", "b", "c"]
        labelForOption: (option) => "<b>" + option.toUpperCase() + "</b>"
        onSelectionEdited: (value) => { writes.push(value); chosen = value }
    }
    CustomSelectBoxString {
        objectName: "longBox"
        x: 20; y: 400
        selection: "o3"
        options: Array.from({ length: 20 }, (_, i) => "o" + i)
        onSelectionEdited: (value) => writes.push(value)
    }
    CustomSelectBoxString { objectName: "emptyBox"; x: 300; y: 20; selection: "x"; options: [] }
}
)";

// The focus goes to the text field before each test, so the tests can check that the boxes never
// take it.
class SelectBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.build(kBoxes));
        host.item("field")->forceActiveFocus();
    }
    QQuickItem* fieldOf(const char* box) const {
        return qobject_cast<QQuickItem*>(
            test::findNamed(host.item(box), QStringLiteral("selectField")));
    }
    // A Popup is a QObject and not a QQuickItem, so it is found through the object tree of its
    // box.
    QObject* popupOf(const char* box) const {
        return host.item(box)->findChild<QObject*>(QStringLiteral("selectPopup"));
    }
    // "opened" turns true only once the popup is fully open, with no transition running, which is
    // why tests wait on it.
    bool isOpen(const char* box) const { return popupOf(box)->property("opened").toBool(); }
    // Rows exist only while the list is open, so this is null otherwise.
    QQuickItem* row(int index) const { return host.item(QStringLiteral("option_%1").arg(index)); }
    QString fieldLabel(const char* box) const {
        return test::findNamed(fieldOf(box), QStringLiteral("optionLabel"))
            ->property("text")
            .toString();
    }
    // The popup's content sits inside the popup's own item. That item's rect is the list's full
    // frame, with its insets.
    QRectF popupRect(const char* box) const {
        // The popup's own item is the parent of its content.
        auto* content = popupOf(box)->property("contentItem").value<QQuickItem*>();
        return sceneRect(content->parentItem());
    }

    ControlHost host{{800, 700}};
};

} // namespace

// The field toggles the list. A row pick emits picked while the list is still open, then closes
// it, and picking the same value emits again. A dismissal closes without a pick and does nothing
// when already closed.
TEST(SelectBoxState, FieldTogglesPickWritesThenClosesElsewhereCloses) {
    SelectBoxState state;
    QVariantList picks;
    QObject::connect(&state, &SelectBoxState::picked, [&](const QVariant& value) {
        // The write comes before the list closes.
        EXPECT_TRUE(state.isDropdownOpen());
        picks << value;
    });
    EXPECT_FALSE(state.isDropdownOpen());
    EXPECT_FALSE(state.isHovered());

    state.fieldClicked();
    EXPECT_TRUE(state.isDropdownOpen());
    state.fieldClicked();
    EXPECT_FALSE(state.isDropdownOpen());

    state.fieldClicked();
    state.rowClicked(QStringLiteral("b"));
    EXPECT_FALSE(state.isDropdownOpen());
    state.fieldClicked();
    state.rowClicked(QStringLiteral("b")); // the same value is written again
    EXPECT_EQ(picks, QVariantList({QStringLiteral("b"), QStringLiteral("b")}));

    state.fieldClicked();
    state.dismissed();
    EXPECT_FALSE(state.isDropdownOpen());
    state.dismissed(); // already closed: nothing
    EXPECT_EQ(picks.size(), 2);

    // Setting the hover state to the value it already has emits nothing, and hovering does not
    // open the list.
    QSignalSpy hovered(&state, &SelectBoxState::isHoveredChanged);
    state.setHovered(true);
    state.setHovered(true);
    EXPECT_TRUE(state.isHovered());
    EXPECT_FALSE(state.isDropdownOpen());
    EXPECT_EQ(hovered.count(), 1);
}

// The flag is hover for the field and selection for the row. An unflagged row is fully transparent
// in both appearances, and the stroke depends only on the appearance.
TEST(SettingsControlColors, FieldAndRowFillsByHoverSelectionAndAppearance) {
    struct Case {
        bool flag, dark;
        QColor field, row;
    };
    const Case cases[] = {
        {true, true, rgb(0.22, 0.22, 0.23), rgb(0.231, 0.51, 0.965, 0.2)},
        {true, false, rgb(0.975, 0.975, 0.98), rgb(0.922, 0.961, 1.0)},
        {false, true, rgb(0.18, 0.18, 0.19), rgb(0, 0, 0, 0)},
        {false, false, rgb(1, 1, 1), rgb(0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flag << c.dark);
        EXPECT_EQ(SettingsControlColors::fieldFill(c.flag, c.dark).rgba(), c.field.rgba());
        EXPECT_EQ(SettingsControlColors::listRowFill(c.flag, c.dark).rgba(), c.row.rgba());
    }
    EXPECT_EQ(SettingsControlColors::fieldStroke(true).rgba(), rgb(1, 1, 1, 0.15).rgba());
    EXPECT_EQ(SettingsControlColors::fieldStroke(false).rgba(), rgb(0.78, 0.79, 0.81).rgba());
}

TEST_F(SelectBoxTest, OpensBelowTheFieldAndAPickWritesOnceAndCloses) {
    // The label shows labelForOption's result as plain text.
    EXPECT_EQ(fieldLabel("box"), QStringLiteral("<b>B</b>")); // verbatim, no markup
    EXPECT_GE(host.item("box")->width(), 200);
    host.click(fieldOf("box"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isOpen("box"); }, 1000));
    const QRectF field = sceneRect(fieldOf("box"));
    const QRectF list = popupRect("box");
    // With room below, the list opens under the field, left-aligned with it, and at least as wide.
    EXPECT_GE(list.top(), field.bottom());
    EXPECT_EQ(list.left(), field.left());
    EXPECT_GE(list.width(), 200);

    // The selected row is ticked and highlighted, the others not.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Option "b" is index 1, the starting selection.
        const bool selected = i == 1;
        EXPECT_EQ(
            test::findNamed(row(i), QStringLiteral("checkmark"))->property("visible").toBool(),
            selected);
        EXPECT_EQ(
            test::findNamed(row(i), QStringLiteral("rowFill"))->property("color").value<QColor>(),
            SettingsControlColors::listRowFill(selected, Appearance::shared().isDark()));
    }
    host.click(row(2));
    // A pick writes once, before the close. The label follows because the handler sets chosen,
    // which the box's selection is bound to.
    EXPECT_EQ(host.list("writes"), QVariantList({QStringLiteral("c")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen("box"); }, 1000));
    EXPECT_EQ(fieldLabel("box"), QStringLiteral("<b>C</b>"));
    // The field that held the focus still holds it after the pick.
    EXPECT_TRUE(host.item("field")->hasActiveFocus());

    // Open again; the row already chosen writes again.
    host.click(fieldOf("box"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isOpen("box"); }, 1000));
    host.click(row(2));
    // Picking the option already chosen writes again; there is no dedupe.
    EXPECT_EQ(host.list("writes"), QVariantList({QStringLiteral("c"), QStringLiteral("c")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen("box"); }, 1000));
    EXPECT_TRUE(host.item("field")->hasActiveFocus());
}

TEST_F(SelectBoxTest, AClickOnTheFieldOrElsewhereClosesWithoutAWrite) {
    host.click(fieldOf("box"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isOpen("box"); }, 1000));
    // A click on the open field closes the list rather than reopening it.
    host.click(fieldOf("box"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen("box"); }, 1000));
    // And it stays closed: nothing signals that the click is through, so only a while tells.
    QTest::qWait(50);
    EXPECT_FALSE(isOpen("box"));

    host.click(fieldOf("box"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isOpen("box"); }, 1000));
    // A click outside closes the list without a write. The box's own open state also clears.
    host.clickAt({700, 400});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen("box"); }, 1000));
    EXPECT_FALSE(host.item("box")->property("isDropdownOpen").toBool());
    EXPECT_TRUE(host.list("writes").isEmpty());
    EXPECT_TRUE(host.item("field")->hasActiveFocus());
}

TEST_F(SelectBoxTest, ASelectionOutsideTheOptionsShowsItsLabelAndTicksNoRow) {
    // A selection outside the options still gets its label through labelForOption.
    host.root()->setProperty("chosen", QStringLiteral("z"));
    EXPECT_EQ(fieldLabel("box"), QStringLiteral("<b>Z</b>"));
    host.click(fieldOf("box"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isOpen("box"); }, 1000));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(row(i)->property("isSelected").toBool()) << i;
}

TEST_F(SelectBoxTest, EmptyListIsOnlyItsInsetAndALongListScrollsInsideTheWindow) {
    host.click(fieldOf("emptyBox"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isOpen("emptyBox"); }, 1000));
    // An empty list is 200 wide, as wide as the field, and 12 high, its insets alone.
    EXPECT_EQ(popupRect("emptyBox").size(), QSizeF(200, 12));
    host.click(fieldOf("emptyBox"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen("emptyBox"); }, 1000));

    // Low in a 700-high window the 20 rows have more room above the field than below: the
    // list opens upwards, whole, and scrolls. Near the bottom edge it does so too, instead of
    // lying over its own field with three rows showing.
    for (const double y : {400.0, 640.0}) {
        SCOPED_TRACE(y);
        host.item("longBox")->setY(y);
        host.click(fieldOf("longBox"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return isOpen("longBox"); }, 1000));
        const QRectF field = sceneRect(fieldOf("longBox"));
        const QRectF list = popupRect("longBox");
        EXPECT_LE(list.bottom(), field.top());
        // The list height is capped at 300, so 20 rows scroll.
        EXPECT_EQ(list.height(), 300);
        EXPECT_EQ(list.left(), field.left());
        QObject* scroll =
            test::findNamed(popupOf("longBox")->property("contentItem").value<QObject*>(),
                            QStringLiteral("listScroll"));
        ASSERT_TRUE(scroll);
        EXPECT_GT(scroll->property("contentHeight").toDouble(),
                  scroll->property("height").toDouble());
        host.click(fieldOf("longBox"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen("longBox"); }, 1000));
    }

    // With more room below than above, a list that does not fit opens below and scrolls.
    host.item("longBox")->setY(200);
    host.click(fieldOf("longBox"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isOpen("longBox"); }, 1000));
    EXPECT_GE(popupRect("longBox").top(), sceneRect(fieldOf("longBox")).bottom());
    EXPECT_LE(popupRect("longBox").bottom(), 700 - 8);
}

// Rows are built when the list opens and dropped when it has closed: a long option list costs
// nothing while the box is closed.
TEST_F(SelectBoxTest, RowsExistOnlyWhileTheListIsOpen) {
    EXPECT_FALSE(row(0));
    host.click(fieldOf("box"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isOpen("box"); }, 1000));
    ASSERT_TRUE(row(2));
    host.click(fieldOf("box"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen("box"); }, 1000));
    // Closed rows are freed by deferred deletion, so the posted deletions run before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(row(0));
}

// Even with room below, the list stops at 300 high.
TEST_F(SelectBoxTest, AListTallerThan300PointsIs300High) {
    host.item("longBox")->setY(20);
    host.click(fieldOf("longBox"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isOpen("longBox"); }, 1000));
    EXPECT_EQ(popupRect("longBox").height(), 300);
}

TEST_F(SelectBoxTest, AScrollingListOpensWithItsSelectedRowInView) {
    host.item("longBox")->setY(20);
    // The scroll view exists while the list is closed, so it is looked up once before the loop.
    QObject* scroll = test::findNamed(popupOf("longBox")->property("contentItem").value<QObject*>(),
                                      QStringLiteral("listScroll"));
    ASSERT_TRUE(scroll);
    // A row far down the list, then the first row again: the view follows the selection.
    for (int selected : {15, 19, 0}) {
        SCOPED_TRACE(selected);
        // The box's selection is set directly, replacing its literal "o3".
        host.item("longBox")->setProperty("selection", QStringLiteral("o%1").arg(selected));
        host.click(fieldOf("longBox"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return isOpen("longBox"); }, 1000));
        const double contentY = scroll->property("contentY").toDouble();
        const double viewHeight = scroll->property("height").toDouble();
        const double top = row(selected)->y() - contentY;
        EXPECT_GE(top, 0);
        EXPECT_LE(top + row(selected)->height(), viewHeight);
        EXPECT_GE(contentY, 0);
        // The offset stays within the content, with half a point allowed for rounding. Only row 0
        // leaves it at 0.
        EXPECT_LE(contentY, scroll->property("contentHeight").toDouble() - viewHeight + 0.5);
        EXPECT_EQ(contentY > 0, selected != 0);
        host.click(fieldOf("longBox"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen("longBox"); }, 1000));
    }
}

TEST_F(SelectBoxTest, HoverChangesTheFieldFillButNotItsStroke) {
    QQuickItem* field = fieldOf("box");
    QObject* shape = test::findNamed(field, QStringLiteral("fieldShape"));
    const bool dark = Appearance::shared().isDark();
    // The stroke is captured before the hover, so the comparison shows that hover leaves it
    // unchanged.
    const QColor stroke =
        shape->property("border").value<QObject*>()->property("color").value<QColor>();
    host.hover(field);
    EXPECT_TRUE(host.item("box")->property("isHovered").toBool());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return shape->property("color").value<QColor>() ==
                   SettingsControlColors::fieldFill(true, dark);
        },
        1000));
    EXPECT_EQ(shape->property("border").value<QObject*>()->property("color").value<QColor>(),
              stroke);
    // Moving the pointer away clears the hover, which also restores the fill.
    QTest::mouseMove(&host.window(), QPoint(700, 400));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !host.item("box")->property("isHovered").toBool(); }, 1000));
}

// The Repeater builds a row per entry. The description shows only when it is non-empty, here on
// the clipboard row.
TEST(RadioOptionRow, ExactlyTheRowOfTheSelectionIsMarked) {
    ControlHost host;
    ASSERT_TRUE(host.build(R"(
Column {
    width: 600
    property var chosen: "clipboard"
    property var writes: []
    Repeater {
        model: [["clipboard", "クリップボード経由", "推奨"], ["keystrokes", "キー入力", ""]]
        RadioOptionRow {
            required property var modelData
            objectName: "radio_" + modelData[0]
            value: modelData[0]
            selection: chosen
            title: modelData[1]
            description: modelData[2]
            onSelectionEdited: (value) => { writes.push(value); chosen = value }
        }
    }
}
)"));
    auto marked = [&](const char* name) {
        return test::findNamed(host.item(name), QStringLiteral("radioDot"))
            ->property("visible")
            .toBool();
    };
    QQuickItem* clipboard = host.item("radio_clipboard");
    QQuickItem* keys = host.item("radio_keystrokes");
    EXPECT_TRUE(marked("radio_clipboard"));
    EXPECT_FALSE(marked("radio_keystrokes"));
    EXPECT_TRUE(test::findNamed(clipboard, QStringLiteral("radioDescription"))
                    ->property("visible")
                    .toBool());
    EXPECT_FALSE(
        test::findNamed(keys, QStringLiteral("radioDescription"))->property("visible").toBool());
    // Only the title line (taller than the 20-point mark) and 5 above and below.
    EXPECT_EQ(
        keys->height(),
        qobject_cast<QQuickItem*>(test::findNamed(keys, QStringLiteral("radioTitle")))->height() +
            10);

    // A click far right of the text selects the row; the selected row writes again.
    host.click(keys, QPointF(590, keys->height() / 2));
    EXPECT_TRUE(marked("radio_keystrokes"));
    EXPECT_FALSE(marked("radio_clipboard"));
    // Clicking the row already selected writes its value again.
    host.click(keys);
    EXPECT_EQ(host.list("writes"),
              QVariantList({QStringLiteral("keystrokes"), QStringLiteral("keystrokes")}));

    // A selection matching no row leaves every row unmarked.
    host.root()->setProperty("chosen", QStringLiteral("other"));
    EXPECT_FALSE(marked("radio_keystrokes"));
    EXPECT_FALSE(marked("radio_clipboard"));
}

// Options, when non-empty, win over legacyContent. With options present, the select box shows and
// its right edge meets the row's right edge at 700.
TEST(SettingsDropdownRow, OptionsOrLegacyPickerOrNothing) {
    ControlHost host;
    ASSERT_TRUE(host.build(R"(
Column {
    width: 700
    SettingsDropdownRow {
        objectName: "withOptions"; icon: "globe"; title: "言語"
        selection: "ja"; options: ["auto", "ja"]
        legacyContent: [{ value: "ja", text: "日本語" }]
    }
    SettingsDropdownRow {
        objectName: "legacy"; icon: "globe"; title: "言語"
        selection: "ja"; legacyContent: [{ value: "en", text: "English" }, { value: "ja", text: "日本語" }]
    }
    SettingsDropdownRow { objectName: "bare"; icon: "globe"; title: "言語"; subtitle: "説明" }
}
)"));
    auto child = [&](const char* row, const char* name) {
        return qobject_cast<QQuickItem*>(
            test::findNamed(host.item(row), QString::fromLatin1(name)));
    };
    EXPECT_TRUE(child("withOptions", "selectBox")->isVisible());
    EXPECT_FALSE(child("withOptions", "legacyPicker")->isVisible());
    EXPECT_EQ(sceneRect(child("withOptions", "selectBox")).right(), 700);

    EXPECT_FALSE(child("legacy", "selectBox")->isVisible());
    // Without options the legacy picker shows, 220 wide. It displays the text of the entry whose
    // value matches the selection, here the second one.
    QQuickItem* picker = child("legacy", "legacyPicker");
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->width(), 220);
    EXPECT_EQ(test::findNamed(picker, QStringLiteral("optionLabel"))->property("text").toString(),
              QStringLiteral("日本語"));

    // With neither options nor legacy content, the trailing area takes no width.
    EXPECT_EQ(child("bare", "trailingContent")->width(), 0);
}
