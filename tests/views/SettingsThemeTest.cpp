// The shared layout metrics, colours, symbols and appearance, in C++ and as QML sees them.
#include "common/UISize.h"
#include "support/LogCapture.h"
#include "views/Appearance.h"
#include "views/Fonts.h"
#include "views/QmlTestSupport.h"
#include "views/SettingsColors.h"
#include "views/SettingsControlColors.h"
#include "views/SettingsLayout.h"
#include "views/SymbolIcons.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QQmlEngine>

#include <gtest/gtest.h>

using namespace quillory;

namespace {

// One row per layout constant. The name is spliced into generated QML both as a property name and
// as the member read from the QML SettingsLayout singleton, so it must spell the member exactly as
// the module exposes it.
struct LengthCase {
    const char* name;
    double value;
    double expected;
};

// Each row is checked twice: the C++ value against the expected number, and the same constant read
// back through QML. A constant that drifts on one side only therefore fails on that side alone.
const LengthCase kLayout[] = {
    {"sidebarWidth", SettingsLayout::sidebarWidth, 200},
    {"mainContentPadding", SettingsLayout::mainContentPadding, 36},
    {"cardBorderRadius", SettingsLayout::cardBorderRadius, 12},
    {"cardPadding", SettingsLayout::cardPadding, 24},
    {"sectionSpacing", SettingsLayout::sectionSpacing, 18},
    {"windowWidth", SettingsLayout::windowWidth, 980},
    {"windowHeight", SettingsLayout::windowHeight, 720},
    {"windowMinWidth", SettingsLayout::windowMinWidth, 960},
    {"windowMinHeight", SettingsLayout::windowMinHeight, 500},
    {"windowMaxWidth", SettingsLayout::windowMaxWidth, 1400},
    {"windowMaxHeight", SettingsLayout::windowMaxHeight, 1000},
};

// The components are fractions in 0 to 1. Opacity has no column because the test requires every
// colour in the table to be fully opaque.
struct ColourCase {
    const char* name;
    SrgbColor value;
    double red, green, blue;
};

// brandPurpleStart deliberately carries the same components as brandBlue; a static_assert below
// pins that equality at compile time.
const ColourCase kColours[] = {
    {"primary", SettingsColors::primary, 0.231, 0.51, 0.965},
    {"success", SettingsColors::success, 0.063, 0.725, 0.506},
    {"brandBlue", SettingsColors::brandBlue, 0.231, 0.51, 0.965},
    {"brandPurple", SettingsColors::brandPurple, 0.545, 0.361, 0.965},
    {"brandPurpleStart", SettingsColors::brandPurpleStart, 0.231, 0.51, 0.965},
    {"brandPurpleMid", SettingsColors::brandPurpleMid, 0.388, 0.436, 0.965},
};

// Every symbol name the views of the program use, including the settings pages still to come.
const char* const kSymbolNamesInUse[] = {
    "1.circle.fill",
    "2.circle.fill",
    "3.circle.fill",
    "apple.logo",
    "arrow.clockwise",
    "arrow.counterclockwise",
    "arrow.right",
    "arrow.right.arrow.left",
    "arrow.triangle.2.circlepath",
    "arrow.triangle.2.circlepath.circle.fill",
    "arrow.up.forward.square",
    "arrow.up.right.square",
    "bolt.fill",
    "brain",
    "bubble.left.and.bubble.right.fill",
    "character.book.closed",
    "character.cursor.ibeam",
    "checkmark",
    "checkmark.circle",
    "checkmark.circle.fill",
    "checkmark.seal.fill",
    "chevron.down",
    "clock",
    "clock.arrow.circlepath",
    "command",
    "cube.fill",
    "doc.on.clipboard.fill",
    "doc.on.doc",
    "doc.text",
    "doc.text.fill",
    "dock.rectangle",
    "ellipsis",
    "envelope.fill",
    "exclamationmark.circle.fill",
    "exclamationmark.triangle.fill",
    "gear",
    "gearshape",
    "gearshape.fill",
    "globe",
    "hand.raised.fill",
    "hand.thumbsdown",
    "hand.thumbsup",
    "info.circle",
    "info.circle.fill",
    "keyboard",
    "lightbulb",
    "lock.open.fill",
    "lock.shield",
    "magnifyingglass",
    "mic.fill",
    "pencil",
    "play.circle.fill",
    "play.rectangle.fill",
    "plus",
    "power",
    "rectangle.on.rectangle",
    "speaker.slash.fill",
    "speaker.wave.2",
    "speaker.wave.2.fill",
    "speedometer",
    "star.fill",
    "stop.fill",
    "text.book.closed",
    "text.cursor",
    "trash",
    "waveform",
    "waveform.circle.fill",
    "wifi.slash",
    "xmark",
    "xmark.circle",
    "xmark.circle.fill",
};

} // namespace

// The generated source holds one real property per row, for example "property real sidebarWidth:
// SettingsLayout.sidebarWidth", so a single QML object reads every layout constant at once.
TEST(SettingsLayout, ValuesAndQmlView) {
    test::QmlTestEngine qml;
    QByteArray source = "import QtQuick\nimport Quillory.Views\nQtObject {\n";
    for (const auto& c : kLayout)
        source += QByteArray("property real ") + c.name + ": SettingsLayout." + c.name + "\n";
    source += "}\n";
    auto object = qml.create(source);
    // Stops the test if the generated QML fails to create, so the loop below never reads
    // properties from a null object.
    ASSERT_TRUE(object);
    for (const auto& c : kLayout) {
        // All rows share one assertion site, so the trace is what tells which constant failed.
        SCOPED_TRACE(c.name);
        // Exact equality on doubles holds here because every expected value is a whole number that
        // a double represents exactly.
        EXPECT_EQ(c.value, c.expected);
        EXPECT_EQ(object->property(c.name).toDouble(), c.expected);
    }
    // The default window can shrink by 20 points in width and 220 in height.
    EXPECT_EQ(SettingsLayout::windowWidth - SettingsLayout::windowMinWidth, 20);
    // These two checks tie the default and minimum sizes together, so changing one constant
    // without the other fails here as well as in the table.
    EXPECT_EQ(SettingsLayout::windowHeight - SettingsLayout::windowMinHeight, 220);
}

// The C++ SrgbColor components are compared to within a few ULPs. The QML side gets a 1e-3
// tolerance because the value passes through QColor, whose stored channels round the fractions.
TEST(SettingsColors, ValuesAndQmlView) {
    test::QmlTestEngine qml;
    QByteArray source = "import QtQuick\nimport Quillory.Views\nQtObject {\n";
    for (const auto& c : kColours)
        source += QByteArray("property color ") + c.name + ": SettingsColors." + c.name + "\n";
    source += "}\n";
    auto object = qml.create(source);
    ASSERT_TRUE(object);
    for (const auto& c : kColours) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.value.red, c.red);
        EXPECT_DOUBLE_EQ(c.value.green, c.green);
        EXPECT_DOUBLE_EQ(c.value.blue, c.blue);
        EXPECT_DOUBLE_EQ(c.value.opacity, 1.0);
        const QColor seen = object->property(c.name).value<QColor>();
        EXPECT_NEAR(seen.redF(), c.red, 1e-3);
        EXPECT_NEAR(seen.greenF(), c.green, 1e-3);
        EXPECT_NEAR(seen.blueF(), c.blue, 1e-3);
        // Opacity 1.0 survives the QColor conversion exactly, so alpha can be held to a far
        // tighter tolerance than the colour channels.
        EXPECT_NEAR(seen.alphaF(), 1.0, 1e-6);
    }
    // Evaluated at compile time, which requires SrgbColor equality to be usable in a constant
    // expression. Making the gradient start differ from brandBlue stops the build rather than just
    // failing a test.
    static_assert(SettingsColors::brandPurpleStart == SettingsColors::brandBlue);
    // withOpacity yields a colour whose opacity is exactly the requested 0.5; the table above only
    // covers opaque colours, so this is the one check of a non-opaque value.
    EXPECT_EQ(SettingsColors::brandBlue.withOpacity(0.5).opacity, 0.5);
}

// The roles that replaced numeric colours in the views, as QML reads them, in both appearances:
// each must keep the value the views drew before.
TEST(SettingsColors, RolesOfTheViewsKeepTheirValues) {
    // The expected colours go through the same float fromRgbF path as QML colours do, so the
    // 16-bit channel values below can be compared exactly instead of with a tolerance.
    const auto rgba = [](double r, double g, double b, double a) {
        return QColor::fromRgbF(float(r), float(g), float(b), float(a));
    };
    // Each expression is pasted verbatim as a binding, so it may call the invokable helpers with
    // arguments, for example tileFill(true, 1), exactly as a view would.
    const struct {
        const char* expression;
        QColor expected;
    } cases[] = {
        {"SettingsColors.pillBackground", rgba(0.06, 0.06, 0.1, 0.85)},
        {"SettingsColors.pillCaptionBackground", rgba(0.15, 0.15, 0.15, 0.85)},
        {"SettingsColors.pillOutlineStart", rgba(0.231, 0.51, 0.965, 0.5)},
        {"SettingsColors.pillOutlineEnd", rgba(0.545, 0.361, 0.965, 0.4)},
        {"SettingsColors.codeBackground", rgba(0.15, 0.15, 0.15, 1)},
        {"SettingsColors.onDarkText", rgba(1, 1, 1, 0.9)},
        {"SettingsColors.onDarkSecondary", rgba(1, 1, 1, 0.7)},
        {"SettingsColors.onDarkScrollThumb", rgba(1, 1, 1, 0.3)},
        {"SettingsColors.onDarkButtonFill", rgba(1, 1, 1, 0.15)},
        {"SettingsColors.onBrandRing", rgba(1, 1, 1, 0.1)},
        {"SettingsControlColors.accentFill(true)", rgba(0.231, 0.51, 0.965, 0.2)},
        {"SettingsControlColors.accentFill(false)", rgba(0.922, 0.961, 1.0, 1)},
        {"SettingsControlColors.tileFill(true, 1)", rgba(1, 1, 1, 0.05)},
        {"SettingsControlColors.tileFill(false, 1)", rgba(0.953, 0.957, 0.965, 1)},
        {"SettingsControlColors.textFieldFill(true)", rgba(0.118, 0.118, 0.118, 1)},
        {"SettingsControlColors.textFieldFill(false)", rgba(0.97, 0.97, 0.97, 1)},
        {"SettingsControlColors.chipFill(true)", rgba(1, 1, 1, 0.08)},
        {"SettingsControlColors.chipFill(false)", rgba(0.95, 0.95, 0.95, 1)},
        {"SettingsControlColors.switchTrackOff(true)", rgba(1, 1, 1, 0.16)},
        {"SettingsControlColors.switchTrackOff(false)", rgba(0, 0, 0, 0.1)},
        {"SettingsControlColors.switchKnobStroke()", rgba(0, 0, 0, 0.12)},
        {"SettingsControlColors.popoverShadow(true)", rgba(0, 0, 0, 0.35)},
        {"SettingsControlColors.popoverShadow(false)", rgba(0, 0, 0, 0.12)},
        {"SettingsControlColors.popoverStroke(true)", rgba(1, 1, 1, 0.12)},
        {"SettingsControlColors.popoverStroke(false)", rgba(0, 0, 0, 0.12)},
        {"SettingsControlColors.modalDim()", rgba(0, 0, 0, 0.25)},
        {"SettingsControlColors.resizeGripLine()", rgba(0.557, 0.557, 0.576, 0.7)},
        // The alpha is replaced, not scaled: the secondary label (half opaque) at 0.5 stays 0.5.
        {"SettingsControlColors.withAlpha(Qt.rgba(0, 0, 0, 0.5), 0.5)", rgba(0, 0, 0, 0.5)},
        {"SettingsControlColors.tint(SettingsColors.primary)", rgba(0.231, 0.51, 0.965, 0.1)},
    };
    // One engine evaluates all expressions in a single object; property cN belongs to cases[N].
    test::QmlTestEngine qml;
    QByteArray source = "import QtQuick\nimport Quillory.Views\nQtObject {\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        source += "property color c" + QByteArray::number(qulonglong(i)) + ": " +
                  cases[i].expression + "\n";
    source += "}\n";
    auto object = qml.create(source);
    ASSERT_TRUE(object);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].expression);
        // std::to_string and QByteArray::number write the index in the same decimal form, so "c"
        // plus the index names the property generated above.
        const QColor seen = object->property(("c" + std::to_string(i)).c_str()).value<QColor>();
        // rgba64 compares all four channels at 16-bit precision, so even a one-step drift in an
        // alpha such as 0.85 fails.
        EXPECT_EQ(seen.rgba64(), cases[i].expected.rgba64());
    }
}

// The two sizes are compared with the C++ constants, so only the bridge to QML is checked for
// them.
TEST(UISize, QmlViewMatchesConstants) {
    test::QmlTestEngine qml;
    auto object = qml.create("import QtQuick\nimport Quillory.Views\nQtObject {\n"
                             "property size expanded: UISize.pillExpanded\n"
                             "property size window: UISize.pillWithStreamingTextAndDemo\n"
                             "property real margin: UISize.pillBottomMargin\n}\n");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("expanded").toSizeF(), UISize::pillExpanded);
    EXPECT_EQ(object->property("window").toSizeF(), UISize::pillWithStreamingTextAndDemo);
    // The margin is compared to the literal 40, which pins the value itself rather than only its
    // QML exposure.
    EXPECT_EQ(object->property("margin").toDouble(), 40);
}

// First, every name in the list must resolve to a codepoint. Then fontCoversTable checks that the
// icon font has a glyph for every entry, collecting the names without one into the space-separated
// failure message.
TEST(SymbolIcons, TableCoversEveryNameInUseAndTheFontHasTheGlyphs) {
    for (const char* name : kSymbolNamesInUse)
        EXPECT_TRUE(SymbolIcons::codepoint(QString::fromLatin1(name))) << name;
    QStringList missing;
    EXPECT_TRUE(SymbolIcons::fontCoversTable(&missing)) << missing.join(u' ').toStdString();
}

// The capture records log output for the duration of the test. An unknown name must give no
// codepoint and an empty glyph, and must leave one error line in the UI category naming the
// symbol.
TEST(SymbolIcons, UnknownNameIsLoggedAndDrawsNothing) {
    test::LogCapture logs;
    EXPECT_FALSE(SymbolIcons::codepoint(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(SymbolIcons::glyph(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("UI"), LogLevel::Error,
                              QStringLiteral("SymbolIcons: 未知のシンボル名 no.such.symbol")));
}

// The pixmap is converted to ARGB32 so that pixelColor reads every pixel in the same format,
// whatever format the pixmap was drawn in.
TEST(SymbolIcons, PixmapDrawsTheGlyphInTheColour) {
    const QImage image = SymbolIcons::pixmap(QStringLiteral("waveform"), 32, Qt::red)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(32, 32));
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only nearly opaque, clearly red pixels count, which excludes the anti-aliased edge.
            // At least 40 of the 1024 pixels must qualify, so an empty or wrongly coloured pixmap
            // fails.
            if (pixel.alpha() > 200 && pixel.red() > 200 && pixel.green() < 60)
                ++red;
        }
    }
    EXPECT_GT(red, 40);
}

// The Icon component must show the same string that SymbolIcons::glyph returns, in the icon font.
// Its size 10 is expected to become a pixel size of 12, so the component does not pass size
// straight through as the pixel size.
TEST(SymbolIcons, IconComponentShowsTheGlyphInTheIconFont) {
    test::QmlTestEngine qml;
    auto icon = qml.create("import QtQuick\nimport Quillory.Views\nIcon { name: \"mic.fill\"; "
                           "size: 10 }\n");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->property("text").toString(), SymbolIcons::glyph(QStringLiteral("mic.fill")));
    EXPECT_EQ(icon->property("font").value<QFont>().family(), SymbolIcons::fontFamily());
    EXPECT_EQ(icon->property("font").value<QFont>().pixelSize(), 12);
}

// Besides checking that the UI family is installed, this pins the mapping of each of the four
// weights onto a QFont weight and checks that the requested pixel size is kept.
TEST(Fonts, UiFamilyIsInstalledAndWeightsMap) {
    EXPECT_TRUE(QFontDatabase::families().contains(Fonts::uiFamily()));
    EXPECT_EQ(Fonts::font(15, Fonts::Weight::Semibold).pixelSize(), 15);
    EXPECT_EQ(Fonts::qtWeight(Fonts::Weight::Regular), QFont::Normal);
    EXPECT_EQ(Fonts::qtWeight(Fonts::Weight::Medium), QFont::Medium);
    EXPECT_EQ(Fonts::qtWeight(Fonts::Weight::Semibold), QFont::DemiBold);
    EXPECT_EQ(Fonts::qtWeight(Fonts::Weight::Bold), QFont::Bold);
}

// A window colour of grey 30 counts as dark and grey 236 as light. Setting the application palette
// to grey 40 then makes the shared instance dark while nothing is forced.
TEST(Appearance, FollowsThePaletteUnlessForced) {
    EXPECT_TRUE(Appearance::isDarkWindowColor(QColor(30, 30, 30)));
    EXPECT_FALSE(Appearance::isDarkWindowColor(QColor(236, 236, 236)));

    Appearance& appearance = Appearance::shared();
    const QPalette original = QGuiApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    QGuiApplication::setPalette(dark);
    EXPECT_TRUE(appearance.isDark());

    test::QmlTestEngine qml;
    auto object = qml.create("import QtQuick\nimport Quillory.Views\nQtObject {\n"
                             "property bool dark: Appearance.isDark\n"
                             "property color label: Appearance.labelColor\n}\n");
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->property("dark").toBool());

    // Forcing light must override the dark palette both in C++ and in the QML binding, which
    // re-reads the property when it changes.
    appearance.setForcedDark(false);
    EXPECT_FALSE(appearance.isDark());
    EXPECT_FALSE(object->property("dark").toBool());
    // In the forced light appearance the label colour is a dark text colour, with lightness under
    // 0.2.
    EXPECT_LT(object->property("label").value<QColor>().lightnessF(), 0.2);

    // Clearing the force returns the instance to following the palette, which is still dark at
    // this point.
    appearance.setForcedDark(std::nullopt);
    EXPECT_TRUE(appearance.isDark());
    // The shared instance outlives this test, so the palette is restored and the instance is left
    // unforced for later tests.
    QGuiApplication::setPalette(original);
    appearance.setForcedDark(false);
    appearance.setForcedDark(std::nullopt);
}

// Every engine is handed the one process-wide instance, so that a forced appearance reaches every
// window; engines alive side by side each follow it, and none deletes it when it goes.
TEST(Appearance, EveryEngineSharesTheOneInstanceAndNoneDeletesIt) {
    Appearance& appearance = Appearance::shared();
    // The QPointer becomes null if the instance is deleted, which is how the checks below detect
    // an engine deleting it.
    const QPointer<Appearance> alive(&appearance);
    const QByteArray source = "import QtQuick\nimport Quillory.Views\nQtObject {\n"
                              "property bool dark: Appearance.isDark\n}\n";
    {
        // The first engine lives on the heap so it can be destroyed partway through the scope
        // while the second one keeps running.
        auto first = std::make_unique<test::QmlTestEngine>();
        test::QmlTestEngine second;
        // Known once the engines have registered the module's types.
        const int typeId = qmlTypeId("Quillory.Views", 1, 0, "Appearance");
        auto inFirst = first->create(source);
        auto inSecond = second.create(source);
        ASSERT_TRUE(inFirst && inSecond);
        // Both engines must hand out the very address of Appearance::shared(), not an instance of
        // their own.
        EXPECT_EQ(first->engine().singletonInstance<Appearance*>(typeId), &appearance);
        EXPECT_EQ(second.engine().singletonInstance<Appearance*>(typeId), &appearance);

        // A single change on the shared instance must reach objects in both engines.
        appearance.setForcedDark(true);
        EXPECT_TRUE(inFirst->property("dark").toBool());
        EXPECT_TRUE(inSecond->property("dark").toBool());

        // The object made by the first engine is dropped before that engine, then the engine
        // itself goes. The assertion after that proves the engine's teardown left the instance
        // alive.
        inFirst.reset();
        first.reset();
        ASSERT_TRUE(alive);
        // The second engine still follows changes after the first one has gone.
        appearance.setForcedDark(false);
        EXPECT_FALSE(inSecond->property("dark").toBool());
    }
    // With both engines gone the instance must still exist; then the force is cleared for later
    // tests.
    EXPECT_TRUE(alive);
    appearance.setForcedDark(std::nullopt);
}
