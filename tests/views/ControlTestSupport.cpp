/*
 * Hosts one QML scene in a window for the control tests. build prepends the module and control
 * imports to inline source, creates the root through the test engine and parents it under the
 * window's content item. It then shows the window and waits until the window is exposed. Name
 * lookups search the root first and then the whole content item. The pointer helpers map points
 * inside an item to scene points and send the mouse events to the window. item, the pointer
 * helpers and list all go through the built root, so build must have succeeded first.
 */
#include "views/ControlTestSupport.h"

#include "support/QuickWaits.h"

#include <QJSValue>
#include <QTest>

#include <gtest/gtest.h>

namespace quillory::test {

ControlHost::ControlHost(QSize size) {
    window_.resize(size);
}

ControlHost::~ControlHost() {
    // Releases the scene explicitly, before the window and the engine members are destroyed.
    root_.reset();
}

bool ControlHost::build(const QByteArray& body, const QVariantMap& properties) {
    const QByteArray source =
        "import QtQuick\nimport QtQuick.Controls.Basic\nimport Quillory.Views\n" + body;
    // If the created object is not a QQuickItem the cast yields null, root_ stays empty and build
    // returns false.
    root_.reset(qobject_cast<QQuickItem*>(qml_.create(source, properties).release()));
    if (!root_)
        return false;
    root_->setParentItem(window_.contentItem());
    window_.show();
    // False if the window is not exposed within QTest's default wait.
    return QTest::qWaitForWindowExposed(&window_);
}

QQuickItem* ControlHost::item(const QString& name) const {
    if (auto* found = qobject_cast<QQuickItem*>(findNamed(root_.get(), name)))
        return found;
    // Popups live in the window's overlay, outside the root.
    return qobject_cast<QQuickItem*>(findNamed(window_.contentItem(), name));
}

QPointF ControlHost::scenePoint(QQuickItem* target, std::optional<QPointF> local) {
    // Without a local point the centre is used: a 100×40 item at scene (10, 10) gives (60, 30).
    return target->mapToScene(local.value_or(QPointF(target->width() / 2, target->height() / 2)));
}

void ControlHost::click(QQuickItem* target, std::optional<QPointF> local) {
    ASSERT_TRUE(target);
    clickAt(scenePoint(target, local));
}

void ControlHost::clickAt(QPointF scene) {
    QTest::mouseClick(&window_, Qt::LeftButton, {}, scene.toPoint());
}

void ControlHost::press(QQuickItem* target) {
    QTest::mousePress(&window_, Qt::LeftButton, {}, scenePoint(target).toPoint());
}

void ControlHost::release(QQuickItem* target) {
    QTest::mouseRelease(&window_, Qt::LeftButton, {}, scenePoint(target).toPoint());
}

void ControlHost::hover(QQuickItem* target) {
    // A row just added or moved has its place once the window has laid it out.
    ASSERT_TRUE(waitForLayout(window_));
    // Two moves: the first one only tells the window where the pointer came from.
    const QPoint point = scenePoint(target).toPoint();
    QTest::mouseMove(&window_, point + QPoint(1, 1));
    QTest::mouseMove(&window_, point);
}

QVariantList ControlHost::list(const char* name) const {
    QVariant value = root_->property(name);
    // A JS array the scene appends to arrives wrapped as a QJSValue and converts to a list only
    // after being unwrapped.
    if (value.canConvert<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    return value.toList();
}

} // namespace quillory::test
