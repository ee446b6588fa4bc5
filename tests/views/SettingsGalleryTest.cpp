// The test-only gallery of the settings controls builds, and none of its buttons takes the
// keyboard focus (a focused button would react to a Space typed for a global shortcut).
#include "views/GalleryMicrophones.h"
#include "views/QmlTestSupport.h"

#include <QQmlComponent>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace quillory;

TEST(SettingsControlsGallery, BuildsAndNoButtonTakesFocus) {
    test::QmlTestEngine qml;
    test::GalleryMicrophones microphones;
    QQmlComponent component(&qml.engine(), QUrl::fromLocalFile(QStringLiteral(
                                               QUILLORY_VIEWS_TEST_QML "/ControlsGallery.qml")));
    std::unique_ptr<QObject> gallery(
        component.createWithInitialProperties(microphones.initialProperties()));
    ASSERT_TRUE(gallery) << component.errorString().toStdString();
    int buttons = 0;
    for (QObject* object : gallery->findChildren<QObject*>()) {
        if (!object->inherits("QQuickAbstractButton"))
            continue;
        ++buttons;
        EXPECT_EQ(object->property("focusPolicy").toInt(), Qt::NoFocus)
            << object->metaObject()->className() << " " << object->objectName().toStdString();
    }
    EXPECT_GT(buttons, 10);
}
