// The page frame, cards, headings, rows and button styles of the settings pages, built in QML on
// the offscreen platform: their geometry, colours by appearance, and the writes they report.
#include "views/Appearance.h"
#include "views/ControlTestSupport.h"
#include "views/SettingsControlColors.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillory;
using test::ControlHost;

namespace {

// Maps the item's own bounds into scene coordinates, so that items nested at different depths can
// be compared.
QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Restores the appearance that follows the palette when a test ends.
struct ForcedAppearance {
    explicit ForcedAppearance(bool dark) { Appearance::shared().setForcedDark(dark); }
    ~ForcedAppearance() { Appearance::shared().setForcedDark(std::nullopt); }
};

// A 700 by 500 page holding three cards. Two of the cards are 300 high, so the content is taller
// than the page. withAction switches the header's action button between the primary button and
// null.
const QByteArray kPage = R"(
Item {
    width: 700; height: 500
    property bool withAction: true
    SettingsPageContainer {
        objectName: "page"
        anchors.fill: parent
        title: "サウンド"
        subtitle: "マイクと効果音"
        actionButton: withAction ? action : null
        SettingsCard {
            objectName: "card0"
            Rectangle { objectName: "first"; width: 40; height: 20 }
            Rectangle { objectName: "second"; width: 40; height: 30 }
        }
        SettingsCard { objectName: "card1"; Item { width: 10; height: 300 } }
        SettingsCard { objectName: "card2"; Item { width: 10; height: 300 } }
    }
    SettingsPrimaryButton { id: action; objectName: "action"; text: "追加" }
}
)";

} // namespace

TEST(SettingsPageContainer, HeaderThenSectionsEighteenApartInsideTheMargins) {
    ControlHost host;
    ASSERT_TRUE(host.build(kPage));
    QQuickItem* title = host.item("pageTitle");
    QQuickItem* subtitle = host.item("pageSubtitle");
    const QRectF card0 = sceneRect(host.item("card0"));
    const QRectF card1 = sceneRect(host.item("card1"));
    const QRectF card2 = sceneRect(host.item("card2"));

    // 36 at the top, as the history page's header, and at the sides.
    EXPECT_EQ(sceneRect(title).top(), 36);
    EXPECT_EQ(sceneRect(title).left(), 36);
    EXPECT_EQ(card0.left(), 36);
    // 700 minus the 36 margin on each side gives 628.
    EXPECT_EQ(card0.width(), 700 - 72);
    // The gap from the bottom of the subtitle to the first card is 26, larger than the 18 between
    // cards.
    EXPECT_EQ(card0.top() - sceneRect(subtitle).bottom(), 26);
    EXPECT_EQ(card1.top() - card0.bottom(), 18);
    EXPECT_EQ(card2.top() - card1.bottom(), 18);
    // Two views in a card touch, inset 24 from the card's edge.
    const QRectF first = sceneRect(host.item("first"));
    const QRectF second = sceneRect(host.item("second"));
    EXPECT_EQ(first.topLeft(), card0.topLeft() + QPointF(24, 24));
    EXPECT_EQ(second.top(), first.bottom());
    // 24 inset at the top, plus the stacked heights 20 and 30, plus 24 inset at the bottom, gives
    // 98.
    EXPECT_EQ(card0.height(), 24 + 20 + 30 + 24);

    // The action sits at the trailing edge, level with the title's top.
    const QRectF action = sceneRect(host.item("action"));
    EXPECT_EQ(action.right(), 700 - 36);
    EXPECT_EQ(action.top(), sceneRect(title).top());
    EXPECT_LT(sceneRect(title).right(), action.left());

    // With a null actionButton the slot collapses to width 0, the button loses its parent item,
    // and the title reaches the 664 margin.
    host.root()->setProperty("withAction", false);
    EXPECT_EQ(host.item("actionSlot")->width(), 0);
    EXPECT_EQ(host.item("action")->parentItem(), nullptr);
    EXPECT_EQ(sceneRect(title).right(), 700 - 36);
}

TEST(SettingsPageContainer, TallPageScrollsWithHeaderAndKeepsTheBottomMargin) {
    ControlHost host;
    ASSERT_TRUE(host.build(kPage));
    auto* flick = host.item("pageScroll");
    const QRectF card2 = sceneRect(host.item("card2"));
    // The content ends 36 below the last card, and it exceeds the 500-high page, so the page must
    // scroll.
    EXPECT_EQ(flick->property("contentHeight").toDouble(), card2.bottom() + 36);
    EXPECT_GT(flick->property("contentHeight").toDouble(), 500);

    const double end = flick->property("contentHeight").toDouble() - 500;
    // At the last offset the last card's bottom sits at 500 minus 36, which is 464. The title has
    // moved above the top, so the header scrolls with the content instead of staying fixed.
    flick->setProperty("contentY", end);
    EXPECT_EQ(sceneRect(host.item("card2")).bottom(), 500 - 36);
    EXPECT_LT(sceneRect(host.item("pageTitle")).bottom(), 0);
}

TEST(SettingsPageContainer, PageAndCardShareTheFillAndTheCardHasAnOutline) {
    struct Case {
        bool dark;
        QColor fill;
    };
    // Light uses white; dark uses (0.15, 0.15, 0.16). Comparing rgba() checks 8 bits per channel,
    // so the float channels only have to round alike.
    for (const Case& c : {Case{false, QColor::fromRgbF(1, 1, 1)},
                          Case{true, QColor::fromRgbF(0.15f, 0.15f, 0.16f)}}) {
        SCOPED_TRACE(c.dark);
        // Scoped to one iteration, so each case forces its own appearance and restores the palette
        // afterwards.
        ForcedAppearance appearance(c.dark);
        // The C++ colour helper and the QML page must agree on the fill.
        EXPECT_EQ(SettingsControlColors::pageBackground(c.dark).rgba(), c.fill.rgba());
        ControlHost host;
        ASSERT_TRUE(host.build(kPage));
        EXPECT_EQ(host.item("page")->property("color").value<QColor>().rgba(), c.fill.rgba());
        QQuickItem* card = host.item("card0");
        EXPECT_EQ(card->property("color").value<QColor>().rgba(), c.fill.rgba());
        EXPECT_EQ(card->property("radius").toDouble(), 12);
        QObject* border = card->property("border").value<QObject*>();
        EXPECT_EQ(border->property("width").toDouble(), 1);
        EXPECT_EQ(border->property("color").value<QColor>(), Appearance::shared().separatorColor());
    }
}

// The row shows whatever owned holds. Every edit is pushed to writes, and it is written back to
// owned only while obey is true.
TEST(SettingsToggleRow, ShowsTheBoundValueAndReportsFlipsOnce) {
    ControlHost host;
    ASSERT_TRUE(host.build(R"(
Item {
    width: 500; height: 200
    property bool owned: false
    property var writes: []
    property bool obey: true
    SettingsToggleRow {
        objectName: "row"
        width: 500
        title: "録音開始時にサウンドを再生"
        isOn: owned
        onIsOnEdited: (value) => { writes.push(value); if (obey) owned = value }
    }
}
)"));
    QQuickItem* toggle = host.item("switch");
    // The first click reports true exactly once, and because the owner obeys, the switch then
    // shows on.
    host.click(toggle);
    EXPECT_EQ(host.list("writes"), QVariantList({true}));
    EXPECT_TRUE(toggle->property("isOn").toBool());
    host.click(toggle);
    EXPECT_EQ(host.list("writes"), QVariantList({true, false}));

    // The owner changes the value elsewhere: the switch follows.
    host.root()->setProperty("owned", true);
    EXPECT_TRUE(toggle->property("isOn").toBool());
    // An owner that refuses the write keeps the switch where it was.
    host.root()->setProperty("obey", false);
    // The click still reports false, making three writes. The refused write leaves owned at true,
    // so the switch stays on through its binding.
    host.click(toggle);
    EXPECT_EQ(host.list("writes"), QVariantList({true, false, false}));
    EXPECT_TRUE(toggle->property("isOn").toBool());
    EXPECT_EQ(toggle->property("focusPolicy").toInt(), Qt::NoFocus);
}

// The subtitle is hidden when empty. The title is then vertically centred on the switch within 1,
// the switch sits at the right edge 500, and a subtitle makes the row taller.
TEST(SettingsToggleRow, WithoutSubtitleTheTitleIsCentredAgainstTheSwitch) {
    ControlHost host;
    ASSERT_TRUE(host.build(R"(
Column {
    width: 500
    SettingsToggleRow { objectName: "plain"; title: "タイトル" }
    SettingsToggleRow { objectName: "explained"; title: "タイトル"; subtitle: "説明" }
}
)"));
    QQuickItem* plain = host.item("plain");
    QQuickItem* title =
        qobject_cast<QQuickItem*>(test::findNamed(plain, QStringLiteral("rowTitle")));
    QQuickItem* toggle =
        qobject_cast<QQuickItem*>(test::findNamed(plain, QStringLiteral("switch")));
    EXPECT_FALSE(
        test::findNamed(plain, QStringLiteral("rowSubtitle"))->property("visible").toBool());
    EXPECT_NEAR(sceneRect(title).center().y(), sceneRect(toggle).center().y(), 1);
    EXPECT_EQ(sceneRect(toggle).right(), 500);
    QQuickItem* explained = host.item("explained");
    EXPECT_TRUE(
        test::findNamed(explained, QStringLiteral("rowSubtitle"))->property("visible").toBool());
    EXPECT_GT(explained->height(), plain->height());
}

TEST(SettingsInfoRow, TextsStartAtOnePositionWhateverTheSymbol) {
    ControlHost host;
    ASSERT_TRUE(host.build(R"(
Column {
    width: 500
    SettingsInfoRow { objectName: "narrow"; icon: "info.circle.fill"; title: "一"; iconColor: "red" }
    SettingsInfoRow { objectName: "wide"; icon: "bubble.left.and.bubble.right.fill"; title: "二" }
}
)"));
    auto textOf = [&](const char* row) {
        return qobject_cast<QQuickItem*>(
            test::findNamed(host.item(row), QStringLiteral("rowTitle")));
    };
    // The title starts at 32 whether the symbol is narrow or wide. The row's width is exactly 32
    // plus the title's width, so the symbol column is fixed.
    EXPECT_EQ(sceneRect(textOf("narrow")).left(), 32);
    EXPECT_EQ(sceneRect(textOf("wide")).left(), 32);
    EXPECT_EQ(host.item("narrow")->width(), 32 + textOf("narrow")->width());
}

// The tile is a 36 square tinted at about 0.1 alpha. The trailing views end at the right edge 600,
// 12 apart, and everything is centred in a row 60 high, the height of b.
TEST(SettingsRowWithIcon, TileStaysSquareAndTrailingContentAtTheEdge) {
    ControlHost host;
    ASSERT_TRUE(host.build(R"(
Column {
    width: 600
    SettingsRowWithIcon {
        objectName: "row"
        icon: "mic.fill"; iconColor: "#3b82f6"; title: "A"
        Rectangle { objectName: "a"; width: 50; height: 20 }
        Rectangle { objectName: "b"; width: 30; height: 60 }
    }
}
)"));
    QQuickItem* row = host.item("row");
    const QRectF tile = sceneRect(host.item("iconTile"));
    EXPECT_EQ(tile.size(), QSizeF(36, 36));
    EXPECT_NEAR(host.item("iconTile")->property("color").value<QColor>().alphaF(), 0.1, 0.01);
    const QRectF a = sceneRect(host.item("a"));
    const QRectF b = sceneRect(host.item("b"));
    EXPECT_EQ(b.right(), 600);
    EXPECT_EQ(b.left() - a.right(), 12);
    // Centred vertically in a row as high as its tallest part.
    EXPECT_EQ(row->height(), 60);
    EXPECT_EQ(a.center().y(), sceneRect(row).center().y());
    EXPECT_EQ(tile.center().y(), sceneRect(row).center().y());
}

// With an externalAction function the open button replaces the switch, and clicking it calls the
// function without reporting any isOn edit.
TEST(SettingsToggleRowWithIcon, ExternalActionReplacesTheSwitch) {
    ControlHost host;
    ASSERT_TRUE(host.build(R"(
Column {
    width: 600
    property int opened: 0
    property var writes: []
    property bool withAction: true
    SettingsToggleRowWithIcon {
        objectName: "row"
        icon: "lock.shield"; title: "アクセシビリティ"
        isOn: true
        externalAction: parent.withAction ? function() { parent.opened += 1 } : null
        onIsOnEdited: (value) => parent.writes.push(value)
    }
}
)"));
    QQuickItem* open = host.item("openButton");
    EXPECT_TRUE(open->isVisible());
    EXPECT_FALSE(host.item("switch")->isVisible());
    host.click(open);
    EXPECT_EQ(host.root()->property("opened").toInt(), 1);
    EXPECT_TRUE(host.list("writes").isEmpty());
    EXPECT_EQ(open->property("focusPolicy").toInt(), Qt::NoFocus);

    host.root()->setProperty("withAction", false);
    EXPECT_FALSE(open->isVisible());
    ASSERT_TRUE(host.item("switch")->isVisible());
    // isOn is true, so the click reports false as the only write.
    host.click(host.item("switch"));
    EXPECT_EQ(host.list("writes"), QVariantList({false}));
}

TEST(SettingsButtons, DimOnlyWhilePressedAndTakeNoFocus) {
    ControlHost host;
    ASSERT_TRUE(host.build(R"(
Column {
    property int clicks: 0
    TextField { objectName: "field"; width: 200; focus: true }
    SettingsPrimaryButton { objectName: "primary"; text: "保存"; onClicked: parent.clicks += 1 }
    SettingsSecondaryButton { objectName: "secondary"; text: "キャンセル"; symbol: "xmark"; onClicked: parent.clicks += 1 }
    SettingsTextButton { objectName: "text"; text: "リセット"; color: "red"; onClicked: parent.clicks += 1 }
}
)"));
    QQuickItem* field = host.item("field");
    // The field holds the focus, and each button must leave it there.
    field->forceActiveFocus();
    struct Case {
        const char* name;
        double pressedOpacity;
    };
    // Hovering keeps opacity at 1. Pressing dims to 0.8 for primary and secondary and to 0.7 for
    // the text button, and releasing restores 1. Each press and release is one click, so the total
    // is 3.
    for (const Case& c : {Case{"primary", 0.8}, Case{"secondary", 0.8}, Case{"text", 0.7}}) {
        SCOPED_TRACE(c.name);
        QQuickItem* button = host.item(c.name);
        EXPECT_EQ(button->property("focusPolicy").toInt(), Qt::NoFocus);
        host.hover(button);
        EXPECT_EQ(button->opacity(), 1);
        host.press(button);
        EXPECT_DOUBLE_EQ(button->opacity(), c.pressedOpacity);
        host.release(button);
        EXPECT_EQ(button->opacity(), 1);
        EXPECT_TRUE(field->hasActiveFocus());
    }
    EXPECT_EQ(host.root()->property("clicks").toInt(), 3);

    // The primary label is white on the accent, 18 and 10 from the edges.
    QQuickItem* primary = host.item("primary");
    QQuickItem* label =
        qobject_cast<QQuickItem*>(test::findNamed(primary, QStringLiteral("buttonText")));
    EXPECT_EQ(label->property("color").value<QColor>(), QColor(Qt::white));
    // An 18 leading inset. The height being the label plus 20 means 10 above and 10 below.
    EXPECT_EQ(sceneRect(label).left() - sceneRect(primary).left(), 18);
    EXPECT_EQ(primary->height(), label->height() + 20);
}

// A button that cannot be used looks it, in every style, and takes no click.
TEST(SettingsButtons, DisabledButtonsAreDimmed) {
    ControlHost host;
    ASSERT_TRUE(host.build(R"(
Column {
    property int clicks: 0
    property bool usable: false
    SettingsPrimaryButton { objectName: "primary"; text: "保存"; enabled: parent.usable; onClicked: parent.clicks += 1 }
    SettingsSecondaryButton { objectName: "secondary"; text: "追加"; enabled: parent.usable; onClicked: parent.clicks += 1 }
    SettingsTextButton { objectName: "text"; text: "リセット"; enabled: parent.usable; onClicked: parent.clicks += 1 }
}
)"));
    // A disabled button shows opacity 0.5 in every style, and the clicks on it add nothing, so
    // clicks stays 0. Enabling all three restores opacity 1.
    for (const char* name : {"primary", "secondary", "text"}) {
        SCOPED_TRACE(name);
        QQuickItem* button = host.item(name);
        EXPECT_DOUBLE_EQ(button->opacity(), 0.5);
        host.click(button);
    }
    EXPECT_EQ(host.root()->property("clicks").toInt(), 0);
    host.root()->setProperty("usable", true);
    for (const char* name : {"primary", "secondary", "text"})
        EXPECT_EQ(host.item(name)->opacity(), 1) << name;
}
