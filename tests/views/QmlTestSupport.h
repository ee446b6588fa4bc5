#pragma once

#include <QByteArray>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace quillory::test {

// An engine that imports the program's views, and helpers to build QML objects from inline
// source or from the module's files, failing the test with the QML errors when they do not build.
class QmlTestEngine {
public:
    QmlTestEngine();

    QQmlEngine& engine() { return engine_; }
    // Builds `source` (a complete QML document); nullptr and a test failure on errors.
    std::unique_ptr<QObject> create(const QByteArray& source,
                                    const QVariantMap& initialProperties = {});
    std::unique_ptr<QObject> createFile(const QString& fileName,
                                        const QVariantMap& initialProperties = {});

private:
    std::unique_ptr<QObject> build(QQmlComponent& component, const QVariantMap& properties);
    QQmlEngine engine_;
};

// The first object below `root` (root included) whose objectName is `name`.
QObject* findNamed(QObject* root, const QString& name);

} // namespace quillory::test
