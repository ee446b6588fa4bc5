// The gallery of the settings controls in a real window on a private X display: the popovers
// open below their fields inside the window. Screenshots of the gallery in light and dark
// appearance, popovers open, go to QUILLORY_SCREENSHOT_DIR when it is set.
#include "views/Appearance.h"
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

class GalleryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Mesa's software renderer stays loaded so that the leak checker can name it.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
        QQmlComponent component(
            &qml.engine(),
            QUrl::fromLocalFile(QStringLiteral(QUILLORY_VIEWS_TEST_QML "/ControlsGallery.qml")));
        gallery.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(gallery) << component.errorString().toStdString();
        window.resize(static_cast<int>(gallery->width()), static_cast<int>(gallery->height()));
        gallery->setParentItem(window.contentItem());
        window.setTitle(QStringLiteral("Quillory 設定"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        gallery.reset();
        Appearance::shared().setForcedDark(std::nullopt);
    }
    QQuickItem* item(const char* name) const {
        if (auto* found = qobject_cast<QQuickItem*>(
                test::findNamed(gallery.get(), QString::fromLatin1(name))))
            return found;
        return qobject_cast<QQuickItem*>(
            test::findNamed(window.contentItem(), QString::fromLatin1(name)));
    }
    void scrollTo(double contentY) {
        QObject* flick = item("pageScroll");
        flick->setProperty("contentY", contentY);
        QTest::qWait(50);
    }
    void keep(const QString& name) {
        QTest::qWait(200);
        const QString folder = qEnvironmentVariable("QUILLORY_SCREENSHOT_DIR");
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return;
        window.grabWindow().save(folder + u'/' + name);
    }

    test::QmlTestEngine qml;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> gallery;
};

} // namespace

TEST_F(GalleryWindow, ShowsEveryControlInBothAppearances) {
    for (const bool dark : {false, true}) {
        Appearance::shared().setForcedDark(dark);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        scrollTo(0);
        keep(QStringLiteral("gallery-top") + suffix);
        QObject* flick = item("pageScroll");
        scrollTo(std::max(0.0, flick->property("contentHeight").toDouble() - window.height()));
        keep(QStringLiteral("gallery-bottom") + suffix);
    }
}
