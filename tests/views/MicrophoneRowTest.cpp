// The microphone row and the level indicator: the device field's text, the list and its pick,
// the test of the selected device, refresh, and the indicator's colours and widths.
#include "models/SettingsManager.h"
#include "support/FakeMicrophonePort.h"
#include "support/QuickWaits.h"
#include "views/Appearance.h"
#include "views/AudioLevelStyle.h"
#include "views/ControlTestSupport.h"
#include "views/MicrophoneDeviceText.h"
#include "views/MicrophoneViewModel.h"
#include "views/SettingsColors.h"
#include "views/SettingsPageServices.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillory;
using test::ControlHost;

namespace {

// The default entry shares its name with the built-in device. The field and list show it as "デフォルト
// (name)", and the built-in device under its bare name.
const AudioInputDevice kDefault{QStringLiteral("default"), QStringLiteral("内蔵マイク"), true};
const AudioInputDevice kBuiltIn{QStringLiteral("alsa_input.pci"), QStringLiteral("内蔵マイク"),
                                false};
// Its name is long and carries markup. The row label must equal it unchanged, and the list must
// widen to show it whole.
const AudioInputDevice kUsb{QStringLiteral("alsa_input.usb"),
                            QStringLiteral("<i>USB</i> Microphone with a very long name that "
                                           "does not fit into the field"),
                            false};

// Text property of the named descendant of root.
QString text(QQuickItem* root, const char* name) {
    return test::findNamed(root, QString::fromLatin1(name))->property("text").toString();
}

// Three devices are on the port before the row is built. The row's selection is bound to the
// root's `chosen`, and each edit is pushed to `writes` and fed back to `chosen`, so the tests see
// both the write and the new field text.
class MicrophoneRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        port->setDevices(std::vector<AudioInputDevice>{kDefault, kBuiltIn, kUsb});
        services.setMicrophonePort(port.get());
        ASSERT_TRUE(
            host.build(R"(
Item {
    width: 800; height: 600
    property var services
    property string chosen: "default"
    property var writes: []
    MicrophoneSelectorRow {
        objectName: "row"
        width: 760
        microphone: services.microphone
        selectedDeviceId: chosen
        onSelectedDeviceIdEdited: (id) => { writes.push(id); chosen = id }
    }
}
)",
                       {{QStringLiteral("services"), QVariant::fromValue<QObject*>(&services)}}));
    }
    QQuickItem* item(const char* name) const { return host.item(name); }
    QObject* popup() const {
        return item("row")->findChild<QObject*>(QStringLiteral("devicePopup"));
    }
    bool isOpen() const { return popup()->property("opened").toBool(); }
    // Clicks the field and waits up to a second for the popup to report opened.
    void open() {
        host.click(item("deviceField"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return isOpen(); }, 1000));
    }

    SettingsManager settingsManager;
    SettingsPageServices services{settingsManager};
    std::shared_ptr<test::FakeMicrophonePort> port = std::make_shared<test::FakeMicrophonePort>();
    ControlHost host{{800, 600}};
};

} // namespace

// The selected id is matched exactly, case included. The default entry gets the prefixed label and
// a named device its own name. An id missing from the list, or an empty list, falls back to the
// fixed default text.
TEST(MicrophoneDeviceText, FieldTextFollowsTheSelectedEntry) {
    const AudioInputDevice noName{QStringLiteral("default"), QStringLiteral("システムデフォルト"),
                                  true};
    struct Case {
        const char* name;
        std::vector<AudioInputDevice> devices;
        const char* selected;
        const char* expected;
    };
    const Case cases[] = {
        {"the default entry", {kDefault, kBuiltIn}, "default", "デフォルト (内蔵マイク)"},
        {"a named device", {kDefault, kBuiltIn}, "alsa_input.pci", "内蔵マイク"},
        {"a device that vanished", {kDefault, kBuiltIn}, "alsa_input.usb", "システムデフォルト"},
        {"an empty list", {}, "default", "システムデフォルト"},
        {"no default input", {noName}, "default", "デフォルト (システムデフォルト)"},
        {"ids compare exactly", {kDefault, kBuiltIn}, "ALSA_INPUT.PCI", "システムデフォルト"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MicrophoneDeviceText::fieldText(c.devices, QString::fromUtf8(c.selected)),
                  QString::fromUtf8(c.expected));
    }
    // Row labels come from the entry itself, whatever is selected.
    EXPECT_EQ(MicrophoneDeviceText::rowLabel(kDefault), QStringLiteral("デフォルト (内蔵マイク)"));
    EXPECT_EQ(MicrophoneDeviceText::rowLabel(kUsb), kUsb.name);
}

// fraction clamps to 0..1; NaN and -inf give 0 and +inf gives 1. tone is Normal up to 0.5, Loud
// above that up to 0.8, and TooLoud above. The float-rounded 0.8, slightly above 0.8 as a double,
// still counts as Loud.
TEST(AudioLevelStyle, TonesAtTheThresholdsAndClampedWidths) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double level;
        double fraction;
        AudioLevelStyle::Tone tone;
    };
    const Case cases[] = {
        {0, 0, AudioLevelStyle::Normal},
        {0.5, 0.5, AudioLevelStyle::Normal},
        {0.51, 0.51, AudioLevelStyle::Loud},
        {0.8, 0.8, AudioLevelStyle::Loud},
        {static_cast<double>(0.8f), static_cast<double>(0.8f), AudioLevelStyle::Loud},
        {0.81, 0.81, AudioLevelStyle::TooLoud},
        {1, 1, AudioLevelStyle::TooLoud},
        {-0.5, 0, AudioLevelStyle::Normal},
        {1.5, 1, AudioLevelStyle::TooLoud},
        {inf, 1, AudioLevelStyle::TooLoud},
        {-inf, 0, AudioLevelStyle::Normal},
        {std::nan(""), 0, AudioLevelStyle::Normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_DOUBLE_EQ(AudioLevelStyle::fraction(c.level), c.fraction);
        EXPECT_EQ(AudioLevelStyle::tone(c.level), c.tone);
    }
}

// The bar width is the clamped fraction times the 300-wide indicator: 0.81 gives 243, 7 gives 300
// and -1 gives 0. Its colour follows the tone.
TEST(AudioLevelIndicator, DrawsTheBarInTheToneOfTheLevel) {
    ControlHost host;
    ASSERT_TRUE(host.build(R"(
Item { width: 300; height: 20; property real level: 0
    AudioLevelIndicator { objectName: "indicator"; level: parent.level } }
)"));
    QQuickItem* bar = host.item("levelBar");
    // The indicator keeps a height of 4 inside the 20-high parent.
    EXPECT_EQ(host.item("indicator")->height(), 4);
    struct Case {
        double level;
        double width;
        QColor colour;
    };
    const Appearance& appearance = Appearance::shared();
    const Case cases[] = {
        {0, 0, SettingsColors::success.toQColor()},
        {0.5, 150, SettingsColors::success.toQColor()},
        {0.8, 240, appearance.systemOrange()},
        {0.81, 243, appearance.systemRed()},
        {1, 300, appearance.systemRed()},
        {7, 300, appearance.systemRed()},
        {-1, 0, SettingsColors::success.toQColor()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        host.root()->setProperty("level", c.level);
        EXPECT_DOUBLE_EQ(bar->width(), c.width);
        EXPECT_EQ(bar->property("color").value<QColor>().rgba(), c.colour.rgba());
    }
}

// The list rows are device_0 to device_2, and only the selected one is ticked. Picking a row
// writes its id once, closes the popup and calls nothing on the port.
TEST_F(MicrophoneRowTest, FieldShowsTheSelectionAndTheListTicksIt) {
    EXPECT_EQ(text(item("row"), "deviceFieldText"), QStringLiteral("デフォルト (内蔵マイク)"));
    EXPECT_EQ(item("deviceField")->width(), 260);
    open();
    const QStringList labels{QStringLiteral("デフォルト (内蔵マイク)"),
                             QStringLiteral("内蔵マイク"), kUsb.name};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QQuickItem* row = host.item(QStringLiteral("device_%1").arg(i));
        ASSERT_TRUE(row);
        EXPECT_EQ(text(row, "deviceLabel"), labels[i]);
        EXPECT_EQ(row->property("isSelected").toBool(), i == 0);
    }
    // The long name is shown whole in the list, which grows for it.
    auto* usbLabel = qobject_cast<QQuickItem*>(
        test::findNamed(host.item("device_2"), QStringLiteral("deviceLabel")));
    // The row is more than its label's implicit width plus 24, so the list has grown to fit the
    // long name.
    EXPECT_GT(host.item("device_2")->width(), usbLabel->implicitWidth() + 24);

    host.click(host.item("device_2"));
    EXPECT_EQ(host.list("writes"), QVariantList({kUsb.id}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }, 1000));
    EXPECT_EQ(text(item("row"), "deviceFieldText"), kUsb.name);
    EXPECT_TRUE(port->calls.isEmpty());
}

// The test starts on the selected id, not the default. The label flips between start and stop
// while the button's width and the field's position stay fixed.
TEST_F(MicrophoneRowTest, TestMeasuresTheSelectedDeviceAndTheButtonFollowsTheState) {
    host.root()->setProperty("chosen", kUsb.id);
    QQuickItem* button = item("testButton");
    EXPECT_EQ(text(button, "testText"), QStringLiteral("テスト"));
    EXPECT_GE(button->width(), 70);
    // The field beside the button stays put while the label changes.
    const double width = button->width();
    const QPointF fieldAt = item("deviceField")->mapToScene(QPointF(0, 0));
    host.click(button);
    EXPECT_EQ(port->calls, QStringList{QStringLiteral("start ") + kUsb.id});
    EXPECT_EQ(text(button, "testText"), QStringLiteral("停止"));
    EXPECT_EQ(button->width(), width);
    // Lets layout settle, so any shift of the field would show before positions are compared.
    ASSERT_TRUE(test::waitForLayout(host.window()));
    EXPECT_EQ(item("deviceField")->mapToScene(QPointF(0, 0)), fieldAt);
    EXPECT_EQ(test::findNamed(button, QStringLiteral("testText"))
                  ->property("color")
                  .value<QColor>()
                  .rgba(),
              Appearance::shared().systemRed().rgba());
    host.click(button);
    EXPECT_EQ(port->calls.last(), QStringLiteral("stop"));
    EXPECT_EQ(text(button, "testText"), QStringLiteral("テスト"));

    // The manager ends a test by itself: the button follows.
    host.click(button);
    // The fake reports that testing ended without a click, and the label must return on its own.
    port->setTesting(false);
    EXPECT_EQ(text(button, "testText"), QStringLiteral("テスト"));
    // The button never takes focus when clicked.
    EXPECT_EQ(button->property("focusPolicy").toInt(), Qt::NoFocus);
}

// Refresh only asks the port. When the chosen device disappears, the id is kept, nothing is
// written, the field shows the default text and no row is ticked.
TEST_F(MicrophoneRowTest, RefreshKeepsTheSelectionOfAnUnpluggedDevice) {
    host.root()->setProperty("chosen", kUsb.id);
    host.click(item("refreshButton"));
    EXPECT_EQ(port->calls, QStringList{QStringLiteral("refresh")});
    port->setDevices(std::vector<AudioInputDevice>{kDefault, kBuiltIn});
    EXPECT_EQ(host.root()->property("chosen").toString(), kUsb.id);
    EXPECT_EQ(text(item("row"), "deviceFieldText"), QStringLiteral("システムデフォルト"));
    open();
    EXPECT_FALSE(host.item("device_2"));
    EXPECT_FALSE(host.item("device_0")->property("isSelected").toBool());
    EXPECT_FALSE(host.item("device_1")->property("isSelected").toBool());
    EXPECT_TRUE(host.list("writes").isEmpty());
}

// With no devices, the popup's frame is just its inset: the field's 260 width and a height of 12.
TEST_F(MicrophoneRowTest, AnEmptyListOpensAsItsInsetOnly) {
    port->setDevices(std::vector<AudioInputDevice>{});
    EXPECT_EQ(text(item("row"), "deviceFieldText"), QStringLiteral("システムデフォルト"));
    open();
    auto* content = popup()->property("contentItem").value<QQuickItem*>();
    EXPECT_EQ(content->parentItem()->size(), QSizeF(260, 12));
}
