/*
 * Builds QML objects for tests in an engine prepared by QmlViews::prepare, either from inline
 * source or from a file of the views module, and finds objects by objectName in what was built.
 * Both create paths go through build. It turns a compile or creation error into a non-fatal test
 * failure and a null result, so callers check the pointer.
 */
#include "views/QmlTestSupport.h"

#include "views/QmlViews.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace quillory::test {

QmlTestEngine::QmlTestEngine() {
    QmlViews::prepare(engine_);
}

std::unique_ptr<QObject> QmlTestEngine::create(const QByteArray& source,
                                               const QVariantMap& initialProperties) {
    QQmlComponent component(&engine_);
    // The URL lies inside the views module's folder, so inline source can use that folder's types
    // the way its files do.
    component.setData(source, QUrl(QStringLiteral("qrc:/Quillory/Views/InlineTest.qml")));
    return build(component, initialProperties);
}

std::unique_ptr<QObject> QmlTestEngine::createFile(const QString& fileName,
                                                   const QVariantMap& initialProperties) {
    QQmlComponent component(&engine_, QmlViews::fileUrl(fileName));
    return build(component, initialProperties);
}

std::unique_ptr<QObject> QmlTestEngine::build(QQmlComponent& component,
                                              const QVariantMap& properties) {
    // Qt 6.4 crashes creating a component that failed to compile: report its errors instead.
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    if (!object) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    return object;
}

QObject* findNamed(QObject* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    // Visual children are searched first, depth first; the QObject tree is the fallback for
    // objects that are not items.
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        for (QQuickItem* child : item->childItems()) {
            if (QObject* found = findNamed(child, name))
                return found;
        }
    }
    return root->findChild<QObject*>(name);
}

} // namespace quillory::test
