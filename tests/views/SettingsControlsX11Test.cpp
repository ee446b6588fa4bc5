// The gallery of the settings controls in a real window on a private X display: the popovers
// open below their fields inside the window. Screenshots of the gallery in light and dark
// appearance, popovers open, go to QUILLORY_SCREENSHOT_DIR when it is set.
#include "support/QuickWaits.h"
#include "support/Screenshots.h"
#include "views/Appearance.h"
#include "views/GalleryMicrophones.h"
#include "views/QmlTestSupport.h"

#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <dlfcn.h>

using namespace quillory;

namespace {

// Fixture that builds the gallery from QML before each test, puts it into a real QQuickWindow
// sized to the gallery, and shows the window. Each helper waits for layout before it reads or
// changes positions. TearDown destroys the gallery and lifts the forced appearance, so the next
// test starts from the palette.
class GalleryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Mesa's software renderer stays loaded so that the leak checker can name it.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
        QQmlComponent component(
            &qml.engine(),
            QUrl::fromLocalFile(QStringLiteral(QUILLORY_VIEWS_TEST_QML "/ControlsGallery.qml")));
        // The gallery is held by a unique_ptr. qobject_cast gives null when the root is not a
        // QQuickItem, and the assertion then prints the component's errors.
        gallery.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties(microphones.initialProperties())));
        ASSERT_TRUE(gallery) << component.errorString().toStdString();
        // The window takes the gallery's own size, truncated to int, so the gallery fills it
        // exactly.
        window.resize(static_cast<int>(gallery->width()), static_cast<int>(gallery->height()));
        // Only the visual parent changes here; the QObject ownership stays with the unique_ptr.
        gallery->setParentItem(window.contentItem());
        window.setTitle(QStringLiteral("Quillory 設定"));
        window.show();
        // Clicks and screenshots need a mapped, exposed window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        gallery.reset();
        Appearance::shared().setForcedDark(std::nullopt);
    }
    // Searches the gallery first and falls back to the window's whole content item, for named
    // items that are not under the gallery. Returns null when neither search finds the name.
    QQuickItem* item(const char* name) const {
        if (auto* found = qobject_cast<QQuickItem*>(
                test::findNamed(gallery.get(), QString::fromLatin1(name))))
            return found;
        return qobject_cast<QQuickItem*>(
            test::findNamed(window.contentItem(), QString::fromLatin1(name)));
    }
    // Scrolls the page as far towards `contentY` as it goes.
    // Positions and sizes are read once the window has laid out the last change.
    void scrollTo(double contentY) {
        ASSERT_TRUE(test::waitForLayout(window));
        QObject* flick = item("pageScroll");
        // Largest useful offset. For example, a contentHeight of 1500 in a 600-high window gives
        // 900. A page shorter than the window gives a negative end, which the max turns into 0.
        const double end = flick->property("contentHeight").toDouble() - window.height();
        flick->setProperty("contentY", std::clamp(contentY, 0.0, std::max(0.0, end)));
        // Waiting again makes callers read positions after the scroll has taken effect.
        ASSERT_TRUE(test::waitForLayout(window));
    }
    // Scrolls the page so that `target` is `margin` below the window's top.
    void bringToTop(QQuickItem* target, double margin = 40) {
        ASSERT_TRUE(test::waitForLayout(window));
        QObject* flick = item("pageScroll");
        const double contentY = flick->property("contentY").toDouble();
        // The scene y is relative to the window, so adding the current contentY gives the target's
        // place in the content. With contentY 200, y 300 and margin 40, the page scrolls to 460,
        // clamped as in scrollTo.
        const double y = target->mapToScene(QPointF(0, 0)).y();
        scrollTo(contentY + y - margin);
    }
    // Opens the select box whose field is `field` with a real click; its list must lie below the
    // field, inside the window.
    void openAndCheck(QQuickItem* field, QObject* popup) {
        // A margin of 120 puts the field near the top, which leaves the window's height below it
        // for the list.
        bringToTop(field, 120);
        const QPointF centre = field->mapToScene(QPointF(field->width() / 2, field->height() / 2));
        // The click goes through the window's event delivery, as a user's would, rather than
        // through calling the popup.
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 2000));
        // The list is taken as the parent of the popup's contentItem, and its bounds are the ones
        // checked.
        auto* list = popup->property("contentItem").value<QQuickItem*>()->parentItem();
        const QRectF box = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        const QRectF fieldRect =
            field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        EXPECT_GE(box.top(), fieldRect.bottom());

        EXPECT_GE(box.left(), 0);
        EXPECT_LE(box.right(), window.width());
        EXPECT_LE(box.bottom(), window.height());
    }
    // Closes the popup by clicking its field a second time. This is an EXPECT, so a popup that
    // stays open is reported without aborting the rest of the loop.
    void closeBy(QQuickItem* field, QObject* popup) {
        ASSERT_TRUE(test::waitForLayout(window));
        const QPointF centre = field->mapToScene(QPointF(field->width() / 2, field->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("opened").toBool(); }, 2000));
    }
    void keep(const QString& name) { test::Screenshots::keep(window, name); }

    // The engine and microphones are declared before the gallery, so they are destroyed after it.
    test::GalleryMicrophones microphones;
    test::QmlTestEngine qml;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> gallery;
};

} // namespace

// Each pass forces one appearance, shoots the page top and bottom, then opens every select box and
// checks where its list lands.
TEST_F(GalleryWindow, ShowsEveryControlInBothAppearances) {
    for (const bool dark : {false, true}) {
        Appearance::shared().setForcedDark(dark);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        scrollTo(0);
        keep(QStringLiteral("gallery-top") + suffix);
        // Asking for the full contentHeight relies on the clamp in scrollTo to stop at the last
        // position.
        scrollTo(item("pageScroll")->property("contentHeight").toDouble());
        keep(QStringLiteral("gallery-bottom") + suffix);

        QQuickItem* languageRow = item("languageRow");
        auto* field =
            qobject_cast<QQuickItem*>(test::findNamed(languageRow, QStringLiteral("selectField")));
        // The popup is found as a QObject child of the row, not by the item search used for the
        // field.
        QObject* popup = languageRow->findChild<QObject*>(QStringLiteral("selectPopup"));
        ASSERT_TRUE(field && popup);
        openAndCheck(field, popup);
        keep(QStringLiteral("select-open") + suffix);
        closeBy(field, popup);

        QQuickItem* microphoneRow = item("microphoneRow");
        auto* deviceField = qobject_cast<QQuickItem*>(
            test::findNamed(microphoneRow, QStringLiteral("deviceField")));
        QObject* devicePopup = microphoneRow->findChild<QObject*>(QStringLiteral("devicePopup"));
        ASSERT_TRUE(deviceField && devicePopup);
        auto* testButton =
            qobject_cast<QQuickItem*>(test::findNamed(microphoneRow, QStringLiteral("testButton")));
        // The test button is clicked once before the device list opens and once after it closes,
        // both times at (10, 10) inside the button.
        bringToTop(deviceField, 120);
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          testButton->mapToScene(QPointF(10, 10)).toPoint());
        openAndCheck(deviceField, devicePopup);
        keep(QStringLiteral("microphone-open") + suffix);
        closeBy(deviceField, devicePopup);
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          testButton->mapToScene(QPointF(10, 10)).toPoint());

        // Both model pickers use the same object names, so one loop checks both. The << box names
        // the owner that failed.
        for (const char* box : {"whisperRow", "ollamaBox"}) {
            QQuickItem* owner = item(box);
            auto* modelField =
                qobject_cast<QQuickItem*>(test::findNamed(owner, QStringLiteral("modelField")));
            QObject* modelPopup = owner->findChild<QObject*>(QStringLiteral("modelPopup"));
            ASSERT_TRUE(modelField && modelPopup) << box;
            openAndCheck(modelField, modelPopup);
            keep(QString::fromLatin1(box) + QStringLiteral("-open") + suffix);
            closeBy(modelField, modelPopup);
        }
    }
}
